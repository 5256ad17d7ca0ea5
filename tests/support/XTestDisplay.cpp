/*
 * Test helpers around an X server. TTestXServer starts its own Xvfb through SpawnServer and polls
 * until it accepts connections. TTestWindow owns one xcb connection with an override-redirect
 * window whose pixels, place and visibility a test sets; every change ends in a round trip, so the
 * server has acted before the method returns. The free functions resize the root through RandR,
 * split it into RandR 1.5 monitors, write into Xvfb's memory-mapped framebuffer file without any X
 * request, and build a seeded pixel pattern.
 */
#include "support/XTestDisplay.h"

#include "support/SpawnServer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// xcb replies and errors are malloc'd blocks the caller must free; TXcbPointer frees them on every
// return path.
struct TFreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
template <typename T> using TXcbPointer = std::unique_ptr<T, TFreeDeleter>;

// Waits for a reply, so every request sent before has been carried out by the server.
void RoundTrip(xcb_connection_t* connection) {
    // The server handles a connection's requests in order, so the GetInputFocus reply arrives only
    // after all earlier requests are done; the reply itself is discarded.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace

bool TTestXServer::Start(const std::string& screen, std::string& error,
                         const std::string& framebufferFolder) {
    // Kept so Restart can launch Xvfb with the same geometry and folder.
    FScreen = screen;
    FFramebufferFolder = framebufferFolder;
    return Launch(true, error);
}

bool TTestXServer::Restart(std::string& error) {
    // Reuses FDisplay, FScreen and FFramebufferFolder as Start left them.
    return Launch(false, error);
}

// Xvfb claims a free number itself (-displayfd): tests started at once cannot both pick one seen free
// and then reach each other's server.
bool TTestXServer::Launch(bool chooseNumber, std::string& error) {
    std::vector<std::string> arguments{"Xvfb"};
    if (chooseNumber)
        arguments.insert(arguments.end(), {"-displayfd", std::to_string(ServerReportFd)});
    else
        arguments.push_back(Name());
    // -noreset keeps the server from resetting when its last client disconnects; -nolisten tcp
    // leaves only local connections.
    arguments.insert(arguments.end(), {"-screen", "0", FScreen, "-noreset", "-nolisten", "tcp"});
    if (!FFramebufferFolder.empty())
        arguments.insert(arguments.end(), {"-fbdir", FFramebufferFolder});
    std::string number;
    if (!SpawnServer(arguments, "xvfb", chooseNumber, FPid, number, error))
        return false;
    if (chooseNumber)
        FDisplay = std::stoi(number);
    // On Restart nothing is reported, so readiness is checked by connecting every 50 ms for up to
    // 10 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // With WNOHANG this returns FPid only if Xvfb has already exited, for instance when the
        // display number is taken; the wait reaps it, so FPid is cleared instead of being stopped.
        if (waitpid(FPid, &status, WNOHANG) == FPid) {
            FPid = -1;
            error = "Xvfb " + Name() + " ended at its start";
            return false;
        }
        // Each probe connection is closed at the end of its loop pass.
        const TXcbConnection probe(xcb_connect(Name().c_str(), nullptr));
        if (xcb_connection_has_error(probe.get()) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error = "Xvfb " + Name() + " took no connection within 10 s";
    // Kills and reaps the Xvfb that is still running.
    Stop();
    return false;
}

void TTestXServer::Stop() {
    StopServer(FPid);
}

TTestWindow::TTestWindow(const std::string& displayName, int16_t x, int16_t y, uint16_t width,
                         uint16_t height)
    : FConnection(xcb_connect(displayName.c_str(), nullptr)), FWidth(width), FHeight(height) {
    xcb_connection_t* const c = FConnection.get();
    // On failure only FError is set and the window and graphics ids stay 0.
    if (xcb_connection_has_error(c) != 0) {
        FError = "cannot connect to the X display " + displayName;
        return;
    }
    const xcb_screen_t* const screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    FRoot = screen->root;
    FWindow = xcb_generate_id(c);
    // Values follow the mask's bit order, BACK_PIXEL before OVERRIDE_REDIRECT, as the X protocol
    // requires.
    const uint32_t values[] = {0, 1}; // black background, override-redirect
    xcb_create_window(c, XCB_COPY_FROM_PARENT, FWindow, FRoot, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    FGraphics = xcb_generate_id(c);
    // A default graphics context, needed only as an argument of put_image.
    xcb_create_gc(c, FGraphics, FWindow, 0, nullptr);
    xcb_map_window(c, FWindow);
    // The window is mapped on the server before the constructor returns.
    RoundTrip(c);
}

void TTestWindow::Show(const std::vector<uint32_t>& pixels) {
    xcb_connection_t* const c = FConnection.get();
    // Above every other window, in case another test's window came up over this one.
    const uint32_t stackMode = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, FWindow, XCB_CONFIG_WINDOW_STACK_MODE, &stackMode);
    // Depth 24 Z-pixmap takes 4 bytes per pixel, sent as they lie in memory; pixels is expected to
    // hold FWidth x FHeight entries, so 100 x 50 gives 5000 pixels and 20000 bytes.
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, FWindow, FGraphics, FWidth, FHeight, 0, 0, 0, 24,
                  static_cast<uint32_t>(pixels.size() * 4), reinterpret_cast<const uint8_t*>(pixels.data()));
    RoundTrip(c);
}

void TTestWindow::Move(int16_t x, int16_t y) {
    xcb_connection_t* const c = FConnection.get();
    // Values in mask order, X then Y; a negative x such as -10 is sent as its 32-bit two's
    // complement, which the server reads back as -10.
    const uint32_t place[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    xcb_configure_window(c, FWindow, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
    RoundTrip(c);
}

void TTestWindow::SetMapped(bool mapped) {
    xcb_connection_t* const c = FConnection.get();
    if (mapped)
        xcb_map_window(c, FWindow);
    else
        xcb_unmap_window(c, FWindow);
    RoundTrip(c);
}

void TTestWindow::RootSize(int32_t& width, int32_t& height) const {
    xcb_connection_t* const c = FConnection.get();
    const TXcbPointer<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, FRoot), nullptr));
    // A missing reply, such as on a lost connection, yields -1 for both sides.
    width = geometry ? geometry->width : -1;
    height = geometry ? geometry->height : -1;
}

bool WriteFramebuffer(const std::string& framebufferFolder, int16_t x, int16_t y, uint16_t width,
                      uint16_t height, const std::vector<uint32_t>& pixels, std::string& error) {
    // Xvfb started with -fbdir keeps screen 0 in this file and maps it itself, so writes through a
    // shared mapping reach its screen memory.
    const std::string fileName = framebufferFolder + "/Xvfb_screen0";
    const int file = open(fileName.c_str(), O_RDWR | O_CLOEXEC);
    struct stat status {};
    if (file < 0 || fstat(file, &status) != 0) {
        error = "cannot open " + fileName + ": " + std::strerror(errno);
        if (file >= 0)
            close(file);
        return false;
    }
    void* const mapped =
        mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    // The mapping stays valid after the descriptor is closed.
    close(file);
    if (mapped == MAP_FAILED) {
        error = "cannot map " + fileName + ": " + std::strerror(errno);
        return false;
    }
    // An XWD file: big-endian 32-bit header fields, the colour map, then the pixels as the server keeps them.
    auto* const bytes = static_cast<uint8_t*>(mapped);
    // Reads the index-th 32-bit big-endian header word.
    const auto field = [&](int index) {
        const uint8_t* f = bytes + index * 4;
        return uint32_t{f[0]} << 24 | uint32_t{f[1]} << 16 | uint32_t{f[2]} << 8 | f[3];
    };
    // In the XWD header, word 0 is the header size (including the window name), word 12 is bytes
    // per line and word 19 is the colour count; each colour entry is 12 bytes.
    const size_t headerSize = field(0);
    const size_t bytesPerLine = field(12);
    const size_t colours = field(19);
    // Example: a 100-byte header and 256 colours put the first pixel at byte 100 + 3072 = 3172.
    uint8_t* const first = bytes + headerSize + colours * 12;
    // Rows are copied one by one because bytesPerLine can exceed width * 4. With x 10, y 2 and
    // 2560 bytes per line, row 0 lands at first + 5120 + 40.
    for (uint16_t row = 0; row < height; ++row)
        std::memcpy(first + (size_t(y) + row) * bytesPerLine + size_t(x) * 4,
                    pixels.data() + size_t(row) * width, size_t(width) * 4);
    munmap(mapped, static_cast<size_t>(status.st_size));
    return true;
}

bool ResizeRoot(const std::string& displayName, uint16_t width, uint16_t height, std::string& error) {
    const TXcbConnection connection(xcb_connect(displayName.c_str(), nullptr));
    xcb_connection_t* const c = connection.get();
    if (xcb_connection_has_error(c) != 0) {
        error = "cannot connect to the X display " + displayName;
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // RandR clients announce their version before other RandR requests; 1.3 covers
    // GetScreenResourcesCurrent.
    const TXcbPointer<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 3), nullptr));
    if (!version) {
        error = "the X display " + displayName + " has no RandR";
        return false;
    }
    const TXcbPointer<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root),
                                                     nullptr));
    if (!resources) {
        error = "no RandR screen resources";
        return false;
    }
    const xcb_randr_crtc_t* const crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
    // Each CRTC gets no mode and no outputs, which switches it off; the config timestamp comes
    // from the resources just read.
    for (int i = 0; i < xcb_randr_get_screen_resources_current_crtcs_length(resources.get()); ++i) {
        const TXcbPointer<xcb_randr_set_crtc_config_reply_t> off(xcb_randr_set_crtc_config_reply(
            c,
            xcb_randr_set_crtc_config(c, crtcs[i], XCB_CURRENT_TIME, resources->config_timestamp, 0, 0,
                                      XCB_NONE, XCB_RANDR_ROTATION_ROTATE_0, 0, nullptr),
            nullptr));
        if (!off || off->status != XCB_RANDR_SET_CONFIG_SUCCESS) {
            error = "RandR refused to switch a monitor off";
            return false;
        }
    }
    // About 96 dots per inch.
    const TXcbPointer<xcb_generic_error_t> refused(xcb_request_check(
        c, xcb_randr_set_screen_size_checked(c, root, width, height, width * 254 / 960, height * 254 / 960)));
    if (refused) {
        error = "RandR refused the size " + std::to_string(width) + "x" + std::to_string(height) +
                " (X error " + std::to_string(refused->error_code) + ")";
        return false;
    }
    return true;
}

bool SetMonitors(const std::string& displayName, const std::vector<TTestMonitor>& monitors,
                 std::string& error) {
    const TXcbConnection connection(xcb_connect(displayName.c_str(), nullptr));
    xcb_connection_t* const c = connection.get();
    if (xcb_connection_has_error(c) != 0) {
        error = "cannot connect to the X display " + displayName;
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const TXcbPointer<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    // Any version from 1.5 up is accepted.
    if (!version || version->major_version < 1 ||
        (version->major_version == 1 && version->minor_version < 5)) {
        error = "the X display " + displayName + " has no RandR 1.5 monitors";
        return false;
    }
    const TXcbPointer<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root),
                                                     nullptr));
    if (!resources || xcb_randr_get_screen_resources_current_outputs_length(resources.get()) < 1) {
        error = "no RandR output";
        return false;
    }
    // Only the first output is used, and it is attached to the first monitor alone.
    const xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources.get())[0];
    for (size_t i = 0; i < monitors.size(); ++i) {
        // Monitors are named GW-1, GW-2 and so on; interning with only_if_exists 0 creates the
        // atom when it is missing.
        const std::string name = "GW-" + std::to_string(i + 1);
        const TXcbPointer<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
        if (!atom) {
            error = "cannot name a monitor";
            return false;
        }
        // Sent by hand: libxcb's generated request gets the variable-length monitor's size wrong and the
        // connection is closed for an oversized request.
        std::vector<uint8_t> info(sizeof(xcb_randr_monitor_info_t) + (i == 0 ? sizeof(output) : 0));
        // The buffer is the monitor struct followed, for the first monitor only, by its one output
        // id, matching nOutput.
        xcb_randr_monitor_info_t monitor{};
        monitor.name = atom->atom;
        monitor.primary = i == 0;
        monitor.nOutput = i == 0 ? 1 : 0;
        monitor.x = monitors[i].X;
        monitor.y = monitors[i].Y;
        monitor.width = monitors[i].Width;
        monitor.height = monitors[i].Height;
        // Same 96 dpi conversion as ResizeRoot: 960 pixels give 254 mm.
        monitor.width_in_millimeters = monitors[i].Width * 254u / 960u;
        monitor.height_in_millimeters = monitors[i].Height * 254u / 960u;
        std::memcpy(info.data(), &monitor, sizeof(monitor));
        if (i == 0)
            std::memcpy(info.data() + sizeof(monitor), &output, sizeof(output));
        xcb_randr_set_monitor_request_t request{};
        request.window = root;
        // xcb_send_request may use the two iovec slots before the ones it is given, so the request
        // header and monitor data go in slots 2 and 3.
        iovec parts[4] = {};
        parts[2].iov_base = &request;
        parts[2].iov_len = sizeof(request);
        parts[3].iov_base = info.data();
        parts[3].iov_len = info.size();
        // Two iovecs, the RandR extension, the SetMonitor opcode, and isvoid 1 because SetMonitor
        // has no reply.
        xcb_protocol_request_t protocol{2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
        // XCB_REQUEST_CHECKED makes an X error come back on this cookie rather than the event
        // queue.
        const xcb_void_cookie_t cookie{xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &protocol)};
        const TXcbPointer<xcb_generic_error_t> refused(xcb_request_check(c, cookie));
        // A request the server rejects as malformed closes the connection instead of returning an
        // X error, so both cases are tested.
        if (refused || xcb_connection_has_error(c) != 0) {
            error = "RandR refused the monitor " + name;
            return false;
        }
    }
    return true;
}

std::vector<uint32_t> TestPattern(uint16_t width, uint16_t height, uint32_t seed) {
    std::vector<uint32_t> pixels;
    // Reserved once for all width x height pixels.
    pixels.reserve(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Red steps by 29 per column, green by 53 per row, blue by 7 per column and 17 per
            // row. With seed 1, pixel (0,0) is red 71, green 13 and blue 1, giving 0x5A470D01; the
            // top byte is always 0x5A.
            const uint32_t red = (x * 29 + seed * 71) & 0xFF;
            const uint32_t green = (y * 53 + seed * 13) & 0xFF;
            const uint32_t blue = (x * 7 + y * 17 + seed) & 0xFF;
            pixels.push_back(0x5A000000u | red << 16 | green << 8 | blue);
        }
    }
    return pixels;
}
