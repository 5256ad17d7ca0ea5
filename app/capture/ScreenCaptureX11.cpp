// The X11 backend: the root window, which spans every monitor, through xcb. With MIT-SHM the server
// writes the picture straight into a segment shared with us; without it (a remote server) the picture
// comes through the connection with GetImage. With DAMAGE, a kept picture is brought up to date by reading
// only what the server repainted since.
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/capture/ScreenCapture.h"
#include "platform/FileDescriptor.h"

namespace {

// Replies and errors of xcb are the caller's to free().
struct TFreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
template <typename T> using TXcbPointer = std::unique_ptr<T, TFreeDeleter>;

struct TXcbDisconnector {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using TXcbConnection = std::unique_ptr<xcb_connection_t, TXcbDisconnector>;

struct TShmDetacher {
    void operator()(void* address) const { shmdt(address); }
};
using TShmAddress = std::unique_ptr<void, TShmDetacher>;

// A System V segment that the X server has attached too. It is marked for removal as soon as both sides
// hold it, so the system frees it with the last detach, even when this process or the server dies.
class TSharedSegment {
public:
    TSharedSegment(xcb_connection_t* connection, xcb_shm_seg_t segment, TShmAddress address)
        : FConnection(connection), FSegment(segment), FAddress(std::move(address)) {}
    TSharedSegment(const TSharedSegment&) = delete;
    TSharedSegment& operator=(const TSharedSegment&) = delete;
    ~TSharedSegment() {
        if (xcb_connection_has_error(FConnection) == 0)
            xcb_shm_detach(FConnection, FSegment);
    }

    xcb_shm_seg_t Id() const { return FSegment; }
    const uint8_t* Bytes() const { return static_cast<const uint8_t*>(FAddress.get()); }

private:
    xcb_connection_t* FConnection;
    xcb_shm_seg_t FSegment;
    TShmAddress FAddress;
};

// Null with problem set when the system or the server refuses the segment.
std::unique_ptr<TSharedSegment> AttachSharedSegment(xcb_connection_t* connection, size_t size,
                                                    std::string& problem) {
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) {
        problem = "shmget: " + ErrorText(errno);
        return nullptr;
    }
    void* const attached = shmat(id, nullptr, 0);
    if (attached == reinterpret_cast<void*>(-1)) {
        problem = "shmat: " + ErrorText(errno);
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    TShmAddress address(attached);
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    const TXcbPointer<xcb_generic_error_t> refused(xcb_request_check(
        connection, xcb_shm_attach_checked(connection, segment, static_cast<uint32_t>(id), 0)));
    shmctl(id, IPC_RMID, nullptr);
    if (refused || xcb_connection_has_error(connection) != 0) {
        problem = "the server cannot attach the segment";
        return nullptr;
    }
    return std::make_unique<TSharedSegment>(connection, segment, std::move(address));
}

const char* VisualClassName(uint8_t visualClass) {
    static const char* const Names[] = {"StaticGray",  "GrayScale", "StaticColor",
                                        "PseudoColor", "TrueColor", "DirectColor"};
    return visualClass < std::size(Names) ? Names[visualClass] : "unknown";
}

// Empty when the root's pixels are 32-bit words with red, green and blue where ARGB has them, the one
// layout captured; otherwise the reason.
std::string RootFormatProblem(const xcb_setup_t* setup, const xcb_screen_t* screen) {
    const xcb_visualtype_t* visual = nullptr;
    uint8_t depth = 0;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0 && !visual; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == screen->root_visual) {
                visual = v.data;
                depth = d.data->depth;
                break;
            }
        }
    }
    if (!visual)
        return "its root visual is not listed";
    if (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || (depth != 24 && depth != 32) ||
        visual->red_mask != 0xFF0000u || visual->green_mask != 0x00FF00u || visual->blue_mask != 0x0000FFu)
        return "it shows the desktop at depth " + std::to_string(depth) + " (" +
               VisualClassName(visual->_class) + "); only 24- and 32-bit TrueColor can be captured";
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
        if (f.data->depth == depth && f.data->bits_per_pixel != 32)
            return "it stores depth " + std::to_string(depth) + " in " +
                   std::to_string(f.data->bits_per_pixel) + "-bit pixels; only 32-bit pixels can be captured";
    }
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return "it sends pixels most significant byte first, which cannot be captured";
    return {};
}

// Copies the server's 32-bit pixels (rows without padding, as 32-bit pixels are always word-aligned) and
// makes them opaque: depth 24 leaves the top byte undefined, depth 32 may hold any alpha there.
void CopyOpaque(const uint8_t* source, uint16_t width, uint16_t height, TCapturedScreen& out) {
    const size_t count = size_t{width} * height;
    out.Pixels.resize(count);
    uint32_t* const destination = out.Pixels.data();
    for (size_t i = 0; i < count; ++i) {
        uint32_t pixel;
        std::memcpy(&pixel, source + i * 4, sizeof pixel);
        destination[i] = pixel | 0xFF000000u;
    }
    out.Width = width;
    out.Height = height;
}

// The same for rect of the root, whose rows come one after the other from source, into out, whose top row
// is the root's row top.
void CopyOpaqueRect(const uint8_t* source, const TScreenRect& rect, TCapturedScreen& out, int32_t top) {
    for (int32_t y = 0; y < rect.Height; ++y) {
        uint32_t* destination =
            out.Pixels.data() + size_t(rect.Top - top + y) * size_t(out.Width) + rect.Left;
        const uint8_t* row = source + size_t(y) * size_t(rect.Width) * 4;
        for (int32_t x = 0; x < rect.Width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, row + size_t(x) * 4, sizeof pixel);
            destination[x] = pixel | 0xFF000000u;
        }
    }
}

// Whether count pixels of the server's (alpha undefined) are those kept (opaque), sixteen at a time in
// vector registers (the generic vectors lower to whatever the target has).
bool SameOpaque(const uint8_t* source, const uint32_t* kept, size_t count) {
    using TVector = uint32_t __attribute__((vector_size(16)));
    constexpr size_t Lanes = sizeof(TVector) / 4;
    const TVector opaque = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
    size_t i = 0;
    for (; i + 4 * Lanes <= count; i += 4 * Lanes) {
        TVector difference = {0, 0, 0, 0};
        for (size_t j = 0; j < 4 * Lanes; j += Lanes) {
            TVector pixels;
            TVector held;
            std::memcpy(&pixels, source + (i + j) * 4, sizeof pixels);
            std::memcpy(&held, kept + i + j, sizeof held);
            difference |= (pixels | opaque) ^ held;
        }
        if ((difference[0] | difference[1] | difference[2] | difference[3]) != 0)
            return false;
    }
    for (; i < count; ++i) {
        uint32_t pixel;
        std::memcpy(&pixel, source + i * 4, sizeof pixel);
        if ((pixel | 0xFF000000u) != kept[i])
            return false;
    }
    return true;
}

size_t Area(const TScreenRect& rect) {
    return size_t(rect.Width) * size_t(rect.Height);
}

bool Contains(const std::vector<TScreenRect>& rects, int32_t x, int32_t y) {
    return std::any_of(rects.begin(), rects.end(), [&](const TScreenRect& r) {
        return x >= r.Left && x < r.Left + r.Width && y >= r.Top && y < r.Top + r.Height;
    });
}

// A region of many small rectangles (text, a busy panel) is read as its bounding box: one request is
// cheaper than hundreds.
constexpr size_t MostRectsRead = 96;

// xcb reads before it writes, so a server found dead is seen as a closed connection; one that dies just
// before a write would raise SIGPIPE and end the program. The signal is held back on this thread while
// xcb runs, and one raised meanwhile is taken away.
class TSigpipeGuard {
public:
    TSigpipeGuard() {
        sigemptyset(&FPipe);
        sigaddset(&FPipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        FWasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &FPipe, &FPrevious);
    }
    TSigpipeGuard(const TSigpipeGuard&) = delete;
    TSigpipeGuard& operator=(const TSigpipeGuard&) = delete;
    ~TSigpipeGuard() {
        sigset_t pending;
        if (!FWasPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec none{};
            sigtimedwait(&FPipe, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr);
    }

private:
    sigset_t FPipe;
    sigset_t FPrevious;
    bool FWasPending;
};

class TX11ScreenCapture final : public TScreenCapture {
public:
    explicit TX11ScreenCapture(const TX11CaptureOptions& options)
        : FDisplayName(options.DisplayName), FAllowSharedMemory(options.UseSharedMemory),
          FAllowDamage(options.UseDamage), FVerifyBands(options.VerifyBands) {
        if (FDisplayName.empty()) {
            const char* display = std::getenv("DISPLAY");
            FDisplayName = display ? display : "";
        }
    }

    bool Capture(TCapturedScreen& out, std::string& error) override {
        const TSigpipeGuard guard;
        if (!FConnection && !Connect(error))
            return Failed(out);
        return GrabWhole(out, error);
    }

    bool CaptureChanges(TCapturedScreen& out, TScreenChanges& changes, std::string& error) override {
        const TSigpipeGuard guard;
        changes = {};
        if (!FConnection && !Connect(error))
            return Failed(out);
        if (!FDamageAvailable || FDamageUntrusted)
            return GrabWhole(out, error);
        xcb_connection_t* const connection = FConnection.get();
        if (FDamage == 0 && !StartDamage(error))
            return Failed(out);
        const bool kept = FKept == &out && FKeptPixels == out.Pixels.data() && FKeptWidth == out.Width &&
                          FKeptHeight == out.Height &&
                          out.Pixels.size() == Area({0, 0, out.Width, out.Height});
        if (!kept) {
            // What is repainted from here on is read by the next call.
            xcb_damage_subtract(connection, FDamage, XCB_NONE, XCB_NONE);
            FPending.clear();
            return GrabKept(out, error);
        }
        const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection, FRoot);
        xcb_damage_subtract(connection, FDamage, XCB_NONE, FRegion);
        const xcb_xfixes_fetch_region_cookie_t regionCookie = xcb_xfixes_fetch_region(connection, FRegion);
        const TXcbPointer<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, geometryCookie, nullptr));
        std::vector<TScreenRect> damaged = FPending;
        FPending.clear();
        const bool fetched = ReadRegion(regionCookie, out.Width, out.Height, damaged);
        if (!geometry || !fetched) {
            Lost(error);
            return Failed(out);
        }
        if (geometry->width != out.Width || geometry->height != out.Height)
            return GrabKept(out, error);
        if (damaged.size() > MostRectsRead)
            damaged = {Bounds(damaged)};
        switch (ReadRects(damaged, out, error)) {
        case TGrab::grDone:
            break;
        case TGrab::grResized:
            return GrabKept(out, error);
        case TGrab::grFailed:
            return Failed(out);
        }
        changes.All = false;
        changes.Rects = std::move(damaged);
        if (!Verify(out, changes, error)) {
            changes.All = true;
            changes.Rects.clear();
            return FConnection ? GrabKept(out, error) : Failed(out);
        }
        DropEvents();
        return true;
    }

    std::string Description() const override {
        std::string text = "X11 " + (FDisplayName.empty() ? std::string("(DISPLAY not set)") : FDisplayName);
        if (!FConnection)
            return text + " (not connected)";
        if (FUseSharedMemory)
            return text + " through MIT-SHM";
        text += " through GetImage";
        return FSharedMemoryProblem.empty() ? text : text + " (MIT-SHM: " + FSharedMemoryProblem + ")";
    }

private:
    enum class TGrab { grDone, grResized, grFailed };

    bool GrabWhole(TCapturedScreen& out, std::string& error) {
        // The root may change size between the size query and the copy, which then fails: ask again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            switch (Grab(out, error)) {
            case TGrab::grDone:
                return true;
            case TGrab::grFailed:
                return Failed(out);
            case TGrab::grResized:
                break;
            }
        }
        error = "the X display " + FDisplayName + " kept changing its size during the capture";
        return Failed(out);
    }

    // A whole capture into the picture that the next CaptureChanges brings up to date.
    bool GrabKept(TCapturedScreen& out, std::string& error) {
        FKept = nullptr;
        FPending.clear();
        if (!GrabWhole(out, error))
            return false;
        DropEvents();
        FKept = &out;
        FKeptPixels = out.Pixels.data();
        FKeptWidth = out.Width;
        FKeptHeight = out.Height;
        return true;
    }

    bool Connect(std::string& error) {
        if (FDisplayName.empty()) {
            error = "cannot connect to the X display: DISPLAY is not set";
            return false;
        }
        int screenNumber = 0;
        TXcbConnection connection(xcb_connect(FDisplayName.c_str(), &screenNumber));
        if (xcb_connection_has_error(connection.get()) != 0) {
            error = "cannot connect to the X display " + FDisplayName;
            return false;
        }
        const xcb_setup_t* setup = xcb_get_setup(connection.get());
        auto screen = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screenNumber && screen.rem > 0; ++i)
            xcb_screen_next(&screen);
        if (screen.rem == 0) {
            error = "the X display " + FDisplayName + " has no screen " + std::to_string(screenNumber);
            return false;
        }
        if (const std::string problem = RootFormatProblem(setup, screen.data); !problem.empty()) {
            error = "cannot capture the X display " + FDisplayName + ": " + problem;
            return false;
        }
        FRoot = screen.data->root;
        FUseSharedMemory = false;
        FSharedMemoryProblem.clear();
        if (FAllowSharedMemory) {
            const xcb_query_extension_reply_t* extension =
                xcb_get_extension_data(connection.get(), &xcb_shm_id);
            const TXcbPointer<xcb_shm_query_version_reply_t> version(xcb_shm_query_version_reply(
                connection.get(), xcb_shm_query_version(connection.get()), nullptr));
            FUseSharedMemory = extension && extension->present && version;
            if (!FUseSharedMemory)
                FSharedMemoryProblem = "the server has no MIT-SHM";
        }
        FDamageAvailable = FAllowDamage && HasDamage(connection.get());
        FDamage = 0;
        FRegion = 0;
        FKept = nullptr;
        FPending.clear();
        FConnection = std::move(connection);
        return true;
    }

    // DAMAGE 1.1 tells the repainted region; XFIXES 2 hands it over as rectangles. Both want their versions
    // asked before any other request.
    static bool HasDamage(xcb_connection_t* connection) {
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection, &xcb_damage_id);
        const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
        if (!damage || !damage->present || !fixes || !fixes->present)
            return false;
        const xcb_damage_query_version_cookie_t damageCookie = xcb_damage_query_version(connection, 1, 1);
        const xcb_xfixes_query_version_cookie_t fixesCookie = xcb_xfixes_query_version(connection, 2, 0);
        const TXcbPointer<xcb_damage_query_version_reply_t> damageVersion(
            xcb_damage_query_version_reply(connection, damageCookie, nullptr));
        const TXcbPointer<xcb_xfixes_query_version_reply_t> fixesVersion(
            xcb_xfixes_query_version_reply(connection, fixesCookie, nullptr));
        return damageVersion &&
               (damageVersion->major_version > 1 ||
                (damageVersion->major_version == 1 && damageVersion->minor_version >= 1)) &&
               fixesVersion && fixesVersion->major_version >= 2;
    }

    bool StartDamage(std::string& error) {
        xcb_connection_t* const connection = FConnection.get();
        // Non-empty level: one event when the region stops being empty, not one per drawing.
        const xcb_damage_damage_t damage = xcb_generate_id(connection);
        const TXcbPointer<xcb_generic_error_t> refused(
            xcb_request_check(connection, xcb_damage_create_checked(connection, damage, FRoot,
                                                                    XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY)));
        const xcb_xfixes_region_t region = xcb_generate_id(connection);
        xcb_xfixes_create_region(connection, region, 0, nullptr);
        if (xcb_connection_has_error(connection) != 0) {
            Lost(error);
            return false;
        }
        if (refused) {
            FDamageAvailable = false;
            return true;
        }
        FDamage = damage;
        FRegion = region;
        return true;
    }

    // The rectangles of the region fetched, clipped to width x height, added to rects. False when the
    // connection failed.
    bool ReadRegion(xcb_xfixes_fetch_region_cookie_t cookie, int32_t width, int32_t height,
                    std::vector<TScreenRect>& rects) {
        xcb_connection_t* const connection = FConnection.get();
        const TXcbPointer<xcb_xfixes_fetch_region_reply_t> region(
            xcb_xfixes_fetch_region_reply(connection, cookie, nullptr));
        if (!region)
            return false;
        const xcb_rectangle_t* rectangles = xcb_xfixes_fetch_region_rectangles(region.get());
        const int count = xcb_xfixes_fetch_region_rectangles_length(region.get());
        for (int i = 0; i < count; ++i) {
            const int32_t left = std::max<int32_t>(rectangles[i].x, 0);
            const int32_t top = std::max<int32_t>(rectangles[i].y, 0);
            const int32_t right = std::min<int32_t>(int32_t{rectangles[i].x} + rectangles[i].width, width);
            const int32_t bottom = std::min<int32_t>(int32_t{rectangles[i].y} + rectangles[i].height, height);
            if (right > left && bottom > top)
                rects.push_back({left, top, right - left, bottom - top});
        }
        return true;
    }

    static TScreenRect Bounds(const std::vector<TScreenRect>& rects) {
        int32_t left = rects.front().Left;
        int32_t top = rects.front().Top;
        int32_t right = left + rects.front().Width;
        int32_t bottom = top + rects.front().Height;
        for (const TScreenRect& r : rects) {
            left = std::min(left, r.Left);
            top = std::min(top, r.Top);
            right = std::max(right, r.Left + r.Width);
            bottom = std::max(bottom, r.Top + r.Height);
        }
        return {left, top, right - left, bottom - top};
    }

    // Reads each rect of the root into the same place of out, whose top row is the root's row top. Requests
    // go out together (through the segment, as many as it holds at once) before the first answer is awaited.
    TGrab ReadRects(const std::vector<TScreenRect>& rects, TCapturedScreen& out, std::string& error,
                    int32_t top = 0) {
        xcb_connection_t* const connection = FConnection.get();
        size_t next = 0;
        while (next < rects.size()) {
            if (FUseSharedMemory) {
                const size_t capacity = size_t{FSegmentWidth} * FSegmentHeight;
                std::vector<std::pair<xcb_shm_get_image_cookie_t, size_t>> sent;
                size_t used = 0;
                const size_t first = next;
                for (; next < rects.size() && used + Area(rects[next]) <= capacity; ++next) {
                    const TScreenRect& r = rects[next];
                    sent.emplace_back(
                        xcb_shm_get_image(connection, FRoot, static_cast<int16_t>(r.Left),
                                          static_cast<int16_t>(r.Top), static_cast<uint16_t>(r.Width),
                                          static_cast<uint16_t>(r.Height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                          FSegment->Id(), static_cast<uint32_t>(used * 4)),
                        used);
                    used += Area(r);
                }
                // Only a root larger than the segment has rectangles it cannot hold.
                if (sent.empty())
                    return TGrab::grResized;
                TGrab outcome = TGrab::grDone;
                for (size_t k = 0; k < sent.size(); ++k) {
                    xcb_generic_error_t* refusal = nullptr;
                    const TXcbPointer<xcb_shm_get_image_reply_t> reply(
                        xcb_shm_get_image_reply(connection, sent[k].first, &refusal));
                    if (!reply) {
                        // The rest are awaited too, so no answer is left behind for a later request.
                        if (outcome == TGrab::grDone)
                            outcome = Refused(TXcbPointer<xcb_generic_error_t>(refusal), error);
                        else
                            std::free(refusal);
                        if (!FConnection)
                            return outcome;
                        continue;
                    }
                    if (outcome == TGrab::grDone)
                        CopyOpaqueRect(FSegment->Bytes() + sent[k].second * 4, rects[first + k], out, top);
                }
                if (outcome != TGrab::grDone)
                    return outcome;
                continue;
            }
            std::vector<xcb_get_image_cookie_t> sent;
            const size_t first = next;
            for (; next < rects.size() && next - first < 64; ++next) {
                const TScreenRect& r = rects[next];
                sent.push_back(xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, FRoot,
                                             static_cast<int16_t>(r.Left), static_cast<int16_t>(r.Top),
                                             static_cast<uint16_t>(r.Width), static_cast<uint16_t>(r.Height),
                                             ~0u));
            }
            TGrab outcome = TGrab::grDone;
            for (size_t k = 0; k < sent.size(); ++k) {
                xcb_generic_error_t* refusal = nullptr;
                const TXcbPointer<xcb_get_image_reply_t> reply(
                    xcb_get_image_reply(connection, sent[k], &refusal));
                if (!reply) {
                    if (outcome == TGrab::grDone)
                        outcome = Refused(TXcbPointer<xcb_generic_error_t>(refusal), error);
                    else
                        std::free(refusal);
                    if (!FConnection)
                        return outcome;
                    continue;
                }
                if (outcome != TGrab::grDone)
                    continue;
                if (static_cast<size_t>(xcb_get_image_data_length(reply.get())) <
                    Area(rects[first + k]) * 4) {
                    error = "the X display " + FDisplayName + " sent a picture shorter than asked for";
                    outcome = TGrab::grFailed;
                    continue;
                }
                CopyOpaqueRect(xcb_get_image_data(reply.get()), rects[first + k], out, top);
            }
            if (outcome != TGrab::grDone)
                return outcome;
        }
        return TGrab::grDone;
    }

    // Reads the next band of rows whole and compares it with out. A difference that the damage since the
    // last fetch explains is taken in (its band added to changes, the damage kept for the next call);
    // any other means the server missed some damage: false, with the notice given and damage given up.
    bool Verify(TCapturedScreen& out, TScreenChanges& changes, std::string& error) {
        const int32_t bands = std::max(FVerifyBands, 1);
        const int32_t band = FVerifyBand++ % bands;
        const int32_t top = static_cast<int32_t>(int64_t{out.Height} * band / bands);
        const int32_t bottom = static_cast<int32_t>(int64_t{out.Height} * (band + 1) / bands);
        if (bottom <= top)
            return true;
        const TScreenRect rect{0, top, out.Width, bottom - top};
        const size_t width = size_t(out.Width);
        const uint32_t* kept = out.Pixels.data() + size_t(top) * width;
        // Compared where the server put it; copied only when it differs.
        const uint8_t* source = nullptr;
        TXcbPointer<xcb_get_image_reply_t> image;
        xcb_connection_t* const connection = FConnection.get();
        xcb_generic_error_t* refusal = nullptr;
        if (FUseSharedMemory) {
            const TXcbPointer<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
                connection,
                xcb_shm_get_image(connection, FRoot, 0, static_cast<int16_t>(top),
                                  static_cast<uint16_t>(rect.Width), static_cast<uint16_t>(rect.Height), ~0u,
                                  XCB_IMAGE_FORMAT_Z_PIXMAP, FSegment->Id(), 0),
                &refusal));
            if (!reply) {
                Refused(TXcbPointer<xcb_generic_error_t>(refusal), error);
                return false;
            }
            source = FSegment->Bytes();
        } else {
            image.reset(xcb_get_image_reply(
                connection,
                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, FRoot, 0, static_cast<int16_t>(top),
                              static_cast<uint16_t>(rect.Width), static_cast<uint16_t>(rect.Height), ~0u),
                &refusal));
            if (!image || static_cast<size_t>(xcb_get_image_data_length(image.get())) < Area(rect) * 4) {
                Refused(TXcbPointer<xcb_generic_error_t>(refusal), error);
                return false;
            }
            source = xcb_get_image_data(image.get());
        }
        if (SameOpaque(source, kept, Area(rect)))
            return true;
        FBand.Width = out.Width;
        FBand.Height = rect.Height;
        FBand.Pixels.resize(Area(rect));
        CopyOpaqueRect(source, rect, FBand, top);
        xcb_damage_subtract(connection, FDamage, XCB_NONE, FRegion);
        std::vector<TScreenRect> since;
        if (!ReadRegion(xcb_xfixes_fetch_region(connection, FRegion), out.Width, out.Height, since)) {
            Lost(error);
            return false;
        }
        for (int32_t y = 0; y < rect.Height; ++y) {
            for (size_t x = 0; x < width; ++x) {
                if (kept[size_t(y) * width + x] != FBand.Pixels[size_t(y) * width + x] &&
                    !Contains(since, static_cast<int32_t>(x), top + y)) {
                    FDamageUntrusted = true;
                    changes.Notice = "The X display " + FDisplayName +
                                     " does not report every change of its screen (DAMAGE): from now on "
                                     "every scan captures the whole desktop";
                    return false;
                }
            }
        }
        // Repainted while it was read: taken in now, and read again with the next call's damage.
        std::copy(FBand.Pixels.begin(), FBand.Pixels.end(), out.Pixels.begin() + std::ptrdiff_t(top * width));
        changes.Rects.push_back(rect);
        FPending = std::move(since);
        return true;
    }

    void DropEvents() {
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(FConnection.get()))
            std::free(event);
    }

    TGrab Grab(TCapturedScreen& out, std::string& error) {
        xcb_connection_t* const connection = FConnection.get();
        const TXcbPointer<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, FRoot), nullptr));
        if (!geometry)
            return Lost(error);
        const uint16_t width = geometry->width;
        const uint16_t height = geometry->height;
        if (FUseSharedMemory && (!FSegment || FSegmentWidth != width || FSegmentHeight != height)) {
            FSegment.reset();
            FSegment = AttachSharedSegment(connection, size_t{width} * height * 4, FSharedMemoryProblem);
            if (xcb_connection_has_error(connection) != 0)
                return Lost(error);
            // A local-looking server that cannot share memory with us (another machine or IPC namespace).
            FUseSharedMemory = FSegment != nullptr;
            FSegmentWidth = width;
            FSegmentHeight = height;
        }
        xcb_generic_error_t* refusal = nullptr;
        if (FUseSharedMemory) {
            const TXcbPointer<xcb_shm_get_image_reply_t> reply(
                xcb_shm_get_image_reply(connection,
                                        xcb_shm_get_image(connection, FRoot, 0, 0, width, height, ~0u,
                                                          XCB_IMAGE_FORMAT_Z_PIXMAP, FSegment->Id(), 0),
                                        &refusal));
            if (!reply)
                return Refused(TXcbPointer<xcb_generic_error_t>(refusal), error);
            CopyOpaque(FSegment->Bytes(), width, height, out);
            return TGrab::grDone;
        }
        const TXcbPointer<xcb_get_image_reply_t> reply(xcb_get_image_reply(
            connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, FRoot, 0, 0, width, height, ~0u),
            &refusal));
        if (!reply)
            return Refused(TXcbPointer<xcb_generic_error_t>(refusal), error);
        if (static_cast<size_t>(xcb_get_image_data_length(reply.get())) < size_t{width} * height * 4) {
            error = "the X display " + FDisplayName + " sent a picture shorter than its desktop";
            return TGrab::grFailed;
        }
        CopyOpaque(xcb_get_image_data(reply.get()), width, height, out);
        return TGrab::grDone;
    }

    TGrab Refused(TXcbPointer<xcb_generic_error_t> refusal, std::string& error) {
        if (!refusal)
            return Lost(error);
        if (refusal->error_code == XCB_MATCH)
            return TGrab::grResized;
        error = "the X display " + FDisplayName + " refused the capture (X error " +
                std::to_string(refusal->error_code) + ")";
        return TGrab::grFailed;
    }

    // The server went away: forget everything of it, so the next capture connects afresh.
    TGrab Lost(std::string& error) {
        error = "lost the connection to the X display " + FDisplayName;
        FSegment.reset();
        FConnection.reset();
        FKept = nullptr;
        return TGrab::grFailed;
    }

    static bool Failed(TCapturedScreen& out) {
        out.Width = out.Height = 0;
        out.Pixels.clear();
        return false;
    }

    std::string FDisplayName;
    bool FAllowSharedMemory;
    TXcbConnection FConnection;
    xcb_window_t FRoot = 0;
    bool FUseSharedMemory = false;
    std::string FSharedMemoryProblem;
    // Declared after the connection, so it is detached before the connection closes.
    std::unique_ptr<TSharedSegment> FSegment;
    uint16_t FSegmentWidth = 0;
    uint16_t FSegmentHeight = 0;

    // Damage: what the server repainted since the kept picture was last brought up to date.
    bool FAllowDamage;
    int32_t FVerifyBands;
    bool FDamageAvailable = false;
    bool FDamageUntrusted = false; // a difference damage did not tell was seen: whole captures from then on
    xcb_damage_damage_t FDamage = 0;
    xcb_xfixes_region_t FRegion = 0;
    const TCapturedScreen* FKept = nullptr; // the picture CaptureChanges keeps, as it left it
    const uint32_t* FKeptPixels = nullptr;
    int32_t FKeptWidth = 0;
    int32_t FKeptHeight = 0;
    std::vector<TScreenRect> FPending; // damage taken from the server but not yet read
    int32_t FVerifyBand = 0;
    TCapturedScreen FBand;
};

} // namespace

std::unique_ptr<TScreenCapture> CreateX11ScreenCapture(const TX11CaptureOptions& options) {
    return std::make_unique<TX11ScreenCapture>(options);
}
