/*
 * Turns environment variables into a capture backend and holds the tile comparison that
 * change-reporting backends share. ChooseCaptureBackend only reads a snapshot of the variables,
 * which keeps the rules testable. CreateScreenCapture builds the chosen backend. Any setting error
 * becomes a backend whose every capture fails with that message. CopyChangedTiles compares a new
 * frame with a kept picture tile by tile, copies the tiles that differ and reports them merged
 * into horizontal runs.
 */
#include "app/capture/ScreenCapture.h"

#include "app/capture/PortalScreenCapture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Stands in for a backend that a wrong setting made impossible, so the caller meets the problem where it
// meets every other capture failure.
class TMisconfiguredScreenCapture final : public TScreenCapture {
public:
    explicit TMisconfiguredScreenCapture(std::string error) : FError(std::move(error)) {}

    bool Capture(TCapturedScreen& out, std::string& error) override {
        // The picture is emptied, so a caller that ignores the false result still sees no stale
        // pixels.
        out.Width = out.Height = 0;
        out.Pixels.clear();
        error = FError;
        return false;
    }
    std::string Description() const override { return "no capture (" + FError + ")"; }

private:
    std::string FError;
};

} // namespace

TCaptureEnvironment TCaptureEnvironment::FromProcess() {
    // These are raw getenv pointers: null when a variable is unset, and only valid while the
    // environment is left unchanged.
    return {std::getenv("GLINTWATCH_CAPTURE"), std::getenv("GLINTWATCH_CAPTURE_FILE"),
            std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE")};
}

TCaptureChoice ChooseCaptureBackend(const TCaptureEnvironment& environment) {
    const std::string_view backend = environment.Capture ? environment.Capture : "";
    const std::string fileName = environment.CaptureFile ? environment.CaptureFile : "";
    // Wayland counts as present when WAYLAND_DISPLAY is non-empty or XDG_SESSION_TYPE is exactly
    // "wayland".
    const bool wayland =
        (environment.WaylandDisplay && *environment.WaylandDisplay) ||
        std::string_view(environment.SessionType ? environment.SessionType : "") == "wayland";
    TCaptureChoice choice;
    // An explicit name wins, and a file name alone selects the file backend. For example,
    // GLINTWATCH_CAPTURE unset with GLINTWATCH_CAPTURE_FILE=shot.png gives cbFile, while
    // GLINTWATCH_CAPTURE=x11 ignores the file name. Otherwise Wayland picks the portal, and
    // without it the choice keeps TCaptureChoice's default backend.
    if (backend == "x11") {
        choice.Backend = TCaptureBackend::cbX11;
    } else if (backend == "portal") {
        choice.Backend = TCaptureBackend::cbPortal;
    } else if (backend == "file" || (backend.empty() && !fileName.empty())) {
        choice.Backend = TCaptureBackend::cbFile;
        choice.FileName = fileName;
        if (fileName.empty()) {
            choice.Backend = TCaptureBackend::cbInvalid;
            choice.Error = "GLINTWATCH_CAPTURE=file needs the picture's file name in GLINTWATCH_CAPTURE_FILE";
        }
    } else if (!backend.empty()) {
        choice.Backend = TCaptureBackend::cbInvalid;
        choice.Error =
            "GLINTWATCH_CAPTURE=" + std::string(backend) + " names no capture backend (x11, portal or file)";
    } else if (wayland) {
        choice.Backend = TCaptureBackend::cbPortal;
    }
    return choice;
}

std::unique_ptr<TScreenCapture> CreateScreenCapture(const TPortalSetup* portal) {
    const TCaptureChoice choice = ChooseCaptureBackend(TCaptureEnvironment::FromProcess());
    switch (choice.Backend) {
    case TCaptureBackend::cbX11:
        return CreateX11ScreenCapture();
    case TCaptureBackend::cbFile:
        return CreateFileScreenCapture(choice.FileName);
    case TCaptureBackend::cbPortal:
        // A null portal means the caller offers no session holder, so the portal choice becomes a
        // failing backend.
        if (portal)
            return CreatePortalScreenCapture(*portal);
        return std::make_unique<TMisconfiguredScreenCapture>(
            "this program cannot capture through the desktop portal (set GLINTWATCH_CAPTURE=x11 to use "
            "the X11 screen)");
    case TCaptureBackend::cbInvalid:
        // Breaks out so the invalid choice's error reaches the failing backend below.
        break;
    }
    return std::make_unique<TMisconfiguredScreenCapture>(choice.Error);
}

// frame and kept must have the same size, and changed is replaced rather than appended to. For
// example, if tiles 0, 1 and 3 of a tile row differ, that row yields two rectangles: tiles 0–1
// together and tile 3 alone.
void CopyChangedTiles(const TCapturedScreen& frame, TCapturedScreen& kept,
                      std::vector<TScreenRect>& changed) {
    changed.clear();
    const int32_t width = frame.Width;
    const int32_t height = frame.Height;
    for (int32_t top = 0; top < height; top += ChangeTileSize) {
        // Tiles on the bottom and right edges are clipped, so sizes that are not multiples of
        // ChangeTileSize still cover every pixel.
        const int32_t rows = std::min(ChangeTileSize, height - top);
        TScreenRect run; // the tiles of this row differing side by side, so far
        for (int32_t left = 0; left < width; left += ChangeTileSize) {
            const int32_t columns = std::min(ChangeTileSize, width - left);
            const size_t bytes = static_cast<size_t>(columns) * sizeof(uint32_t);
            bool differs = false;
            for (int32_t y = top; y < top + rows; ++y) {
                const size_t at =
                    static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(left);
                // Rows above the first difference were equal and need no copy, and rows after it
                // are copied without comparing.
                if (differs) {
                    std::memcpy(&kept.Pixels[at], &frame.Pixels[at], bytes);
                } else if (std::memcmp(&kept.Pixels[at], &frame.Pixels[at], bytes) != 0) {
                    differs = true;
                    std::memcpy(&kept.Pixels[at], &frame.Pixels[at], bytes);
                }
            }
            // Only a tile that directly touches the current run extends it. A gap pushes the run
            // and starts a new one, and an unchanged tile leaves the run open.
            if (differs && run.Width > 0 && run.Left + run.Width == left) {
                run.Width += columns;
            } else if (differs) {
                if (run.Width > 0)
                    changed.push_back(run);
                run = {left, top, columns, rows};
            }
        }
        if (run.Width > 0)
            changed.push_back(run);
    }
}
