// Capture of the whole virtual desktop (every monitor) as one opaque 32-bit picture, behind one interface
// with one backend per kind of desktop. The backend is chosen in ChooseCaptureBackend and nowhere else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pictomatch/PlatformRecords.h"

// One capture: ARGB pixels (alpha 255 everywhere, blue lowest), rows top to bottom without gaps. Pixel
// (0, 0) is the virtual desktop's top-left corner.
struct TCapturedScreen {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint32_t> Pixels; // Width x Height

    int32_t Stride() const { return Width * 4; }
    // A bitmap handle record over Pixels itself, valid until this capture is filled again or destroyed.
    TBitmapHandleRecord Handle() { return {Width, Height, 32, Stride(), Pixels.data()}; }
};

// A rectangle of a capture, in its pixels.
struct TScreenRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    bool operator==(const TScreenRect&) const = default;
    bool Meets(const TScreenRect& other) const {
        return Left < other.Left + other.Width && other.Left < Left + Width &&
               Top < other.Top + other.Height && other.Top < Top + Height;
    }
};

// Where a picture may differ from what the same picture held after the capture's previous call.
struct TScreenChanges {
    bool All = true;                // anywhere: a first capture, a new size or connection, or not known
    std::vector<TScreenRect> Rects; // without All: every pixel that may differ lies in one of these
    std::string Notice;             // once, for the global log: why changes are no longer told
};

// For backends handed whole frames (the portal's streams): brings kept (the previous frame, of frame's
// size) up to date tile by tile and lists the tiles that differed, neighbours in a row of tiles joined.
inline constexpr int32_t ChangeTileSize = 64;
void CopyChangedTiles(const TCapturedScreen& frame, TCapturedScreen& kept, std::vector<TScreenRect>& changed);

// A capture object keeps what it can between captures; it serves one thread at a time.
class TScreenCapture {
public:
    virtual ~TScreenCapture() = default;
    // Fills out with the desktop as it is now; out's pixel storage is reused when it is large enough. On
    // failure returns false with a text for the user in error and out empty. Every call tries afresh, so a
    // desktop that comes back (an X server restarted) is captured again.
    virtual bool Capture(TCapturedScreen& out, std::string& error) = 0;
    // As Capture, for a picture kept between calls: a backend that knows what the desktop repainted reads
    // only that into out when out is still the picture its previous call filled, and says where. Any other
    // out, or a backend that cannot tell, gets the whole desktop with changes.All.
    virtual bool CaptureChanges(TCapturedScreen& out, TScreenChanges& changes, std::string& error) {
        changes = {};
        return Capture(out, error);
    }
    // How this backend captures, for logs: e.g. "X11 :0 through MIT-SHM", "file /tmp/desktop.bmp".
    virtual std::string Description() const = 0;
};

// cbPortal: the desktop portal's ScreenCast, which a Wayland session needs (its X11 root, seen through
// XWayland, holds none of the native windows). It needs a Qt event loop; see CreateScreenCapture.
enum class TCaptureBackend { cbX11, cbFile, cbPortal, cbInvalid };

struct TCaptureChoice {
    TCaptureBackend Backend = TCaptureBackend::cbX11;
    std::string FileName; // cbFile: the picture that stands in for the desktop
    std::string Error;    // cbInvalid: what is wrong with the setting
};

// The environment variables that decide the backend, null when unset.
struct TCaptureEnvironment {
    const char* Capture = nullptr;        // GLINTWATCH_CAPTURE: forces "x11", "portal" or "file"
    const char* CaptureFile = nullptr;    // GLINTWATCH_CAPTURE_FILE
    const char* WaylandDisplay = nullptr; // WAYLAND_DISPLAY
    const char* SessionType = nullptr;    // XDG_SESSION_TYPE
    static TCaptureEnvironment FromProcess();
};

// GLINTWATCH_CAPTURE forces a backend; a file name alone selects the file backend; a Wayland session
// (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE=wayland) the portal, even when the program itself runs on
// XWayland; otherwise X11.
TCaptureChoice ChooseCaptureBackend(const TCaptureEnvironment& environment);

struct TPortalSetup; // PortalScreenCapture.h

// The backend that ChooseCaptureBackend picks from the process's environment. Never null: a wrong setting
// gives a capture that fails with a text naming the setting. cbPortal is made with portal; a caller
// without one (no event loop to serve the portal) gets a capture that fails saying so.
std::unique_ptr<TScreenCapture> CreateScreenCapture(const TPortalSetup* portal = nullptr);

struct TX11CaptureOptions {
    std::string DisplayName;     // empty: $DISPLAY
    bool UseSharedMemory = true; // false: plain GetImage, as with a remote X server
    bool UseDamage = true;       // false: CaptureChanges reads the whole root every time
    // Damage is not always told (some drivers and compositors miss some): each CaptureChanges compares one
    // band of this share of the root's rows, read whole, with the kept picture, so every row is checked
    // once in as many calls. A difference that damage did not announce ends its use for good.
    int VerifyBands = 10;
};

// The X11 root window, which spans every monitor. The connection and the shared-memory segment are kept
// between captures; CaptureChanges reads only the rectangles that the DAMAGE extension reports repainted.
std::unique_ptr<TScreenCapture> CreateX11ScreenCapture(const TX11CaptureOptions& options = {});

// A Windows bitmap file read afresh on every capture, so a test can change the "desktop" between scans.
std::unique_ptr<TScreenCapture> CreateFileScreenCapture(const std::string& fileName);
