// TDesktop: what the application object needs of the desktop and cannot do without widgets: sounds, the
// tray, balloons, the progress bar, the editor's part in "Test" finding nothing, and the window's own
// settings. app/ui implements it; message boxes go through TDialogs.
#pragma once

#include "app/core/ClosestMatchReport.h"

#include <QString>

class TDesktop {
public:
    virtual ~TDesktop() = default;
    // Stops the sound started before, then plays the file (or the default sound); errors are ignored.
    virtual void PlaySound(const QString& audioFileName, bool loopAudio) = 0;
    virtual void StopSound() = 0;
    virtual void StartTrayBlinking() = 0;
    // The blinking stops; the icon keeps the picture of its last phase.
    virtual void StopTrayBlinking() = 0;
    virtual void ShowBalloon(const QString& title, const QString& text) = 0;
    // The progress bar, 0..100.
    virtual void SetProgress(int position) = 0;
    // While the box of the closest place is open: tested's picture with the differing pixels marked.
    virtual void ShowClosestDifferences(const TSearchItemData& tested, const TBitmap32& picture,
                                        const TClosestMatchPlace& place) = 0;
    // The box's answer, a tolerance or a transparency for the tested item's editor.
    virtual void UseClosestOutcome(const TSearchItemData& tested, const TClosestOutcome& outcome) = 0;
    // The window's options, placement and selection, saved when the detector goes on; throws when the
    // file cannot be written.
    virtual void SaveSettings() = 0;
};
