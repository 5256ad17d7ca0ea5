// The program's own windows as the desktop capture sees them: where they are, so that scans leave them out,
// and out of sight while the editor takes a snapshot.
#pragma once

#include "app/capture/X11Stacking.h"
#include "app/core/OwnWindowMask.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

// True when the capture shows this program's windows at all (a picture file or an offscreen platform holds
// none of them).
bool OwnWindowsInCapture();

// The visible top-level windows (frames, menus, balloons, dialogs and the tray icon included). Their places
// are known only where Qt and the capture share the X11 screen; on Wayland a client cannot learn where its
// windows are, and there the list is always empty. What other programs' windows cover of them is not
// theirs: it is searched.
class TQtOwnWindows final : public TOwnWindows {
public:
    TQtOwnWindows();
    bool Known() const { return FKnown; }
    TOwnWindowRects VisibleRects() const override;

private:
    bool FKnown = false;
    std::unique_ptr<TX11Stacking> FStacking; // with FKnown
};

// Hides the program's visible windows for as long as it lives and waits until the desktop beneath has been
// drawn again; shows them again at its end. A modal dialog stays: hiding it would close it.
class TOwnWindowsHidden {
public:
    TOwnWindowsHidden();
    ~TOwnWindowsHidden();
    TOwnWindowsHidden(const TOwnWindowsHidden&) = delete;
    TOwnWindowsHidden& operator=(const TOwnWindowsHidden&) = delete;

    // How long the other programs and the compositor get to draw what the windows covered.
    static constexpr int RepaintMilliseconds = 300;

private:
    QList<QPointer<QWidget>> FHidden;
};
