// What the screen capture tests need of an X server: windows with known pixels, an Xvfb of the test's own
// (for killing or resizing it without disturbing the shared display) and a root resize through RandR.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TXcbDisconnector {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using TXcbConnection = std::unique_ptr<xcb_connection_t, TXcbDisconnector>;

// An Xvfb started by the test and stopped with it.
class TTestXServer {
public:
    TTestXServer() = default;
    TTestXServer(const TTestXServer&) = delete;
    TTestXServer& operator=(const TTestXServer&) = delete;
    ~TTestXServer() { Stop(); }

    // Starts Xvfb with screen geometry such as "640x480x24" on a display number it claims itself, and
    // returns once it takes connections. False with error otherwise. framebufferFolder: where the server
    // keeps its screen as a memory-mapped file (see WriteFramebuffer).
    bool Start(const std::string& screen, std::string& error, const std::string& framebufferFolder = {});
    // Starts it again on the same display number after Stop.
    bool Restart(std::string& error);
    void Stop();
    std::string Name() const { return ":" + std::to_string(FDisplay); }

private:
    // On FDisplay, or with chooseNumber on the first number free, which Xvfb reports once it is ready.
    bool Launch(bool chooseNumber, std::string& error);

    int FDisplay = -1;
    std::string FScreen;
    std::string FFramebufferFolder;
    pid_t FPid = -1;
};

// A frameless window that bypasses the window manager, at a fixed place of the screen.
class TTestWindow {
public:
    TTestWindow(const std::string& displayName, int16_t x, int16_t y, uint16_t width, uint16_t height);
    // Empty when the window is up; otherwise why not.
    const std::string& Error() const { return FError; }
    // Draws width x height pixels (0xRRGGBB; the top byte is sent as given) and returns once the server
    // has drawn them.
    void Show(const std::vector<uint32_t>& pixels);
    // The root window's size now.
    void RootSize(int32_t& width, int32_t& height) const;
    // Each returns once the server has done it.
    void Move(int16_t x, int16_t y);
    void SetMapped(bool mapped);

private:
    TXcbConnection FConnection;
    std::string FError;
    xcb_window_t FRoot = 0;
    xcb_window_t FWindow = 0;
    xcb_gcontext_t FGraphics = 0;
    uint16_t FWidth;
    uint16_t FHeight;
};

// Sets the root window of the display to width x height through RandR, the way a monitor being added or
// a resolution change does. Outputs are switched off first, as a screen smaller than a mode is refused.
bool ResizeRoot(const std::string& displayName, uint16_t width, uint16_t height, std::string& error);

// Splits the display into monitors (RandR 1.5 monitor objects; the first takes over the server's output,
// the others are monitors of their own), as a desktop with several monitors shows them to its programs.
struct TTestMonitor {
    int16_t X = 0;
    int16_t Y = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
};
bool SetMonitors(const std::string& displayName, const std::vector<TTestMonitor>& monitors,
                 std::string& error);

// width x height pixels that differ from their neighbours in every channel, with junk in the top byte.
std::vector<uint32_t> TestPattern(uint16_t width, uint16_t height, uint32_t seed);

// Writes pixels (0xRRGGBB) at x, y of screen 0 straight into the memory of an Xvfb started with a
// framebuffer folder, as a driver that repaints without telling anyone: no X request, so no damage.
bool WriteFramebuffer(const std::string& framebufferFolder, int16_t x, int16_t y, uint16_t width,
                      uint16_t height, const std::vector<uint32_t>& pixels, std::string& error);

// width x height pixels that differ from their neighbours in every channel, with junk in the top byte.
std::vector<uint32_t> TestPattern(uint16_t width, uint16_t height, uint32_t seed);
