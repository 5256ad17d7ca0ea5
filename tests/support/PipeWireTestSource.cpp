/*
 * Runs a PipeWire video source on its own thread loop for the capture tests. The constructor
 * connects, offers one raw video format and arms a 50 ms timer. Once a reader fixes the format,
 * OnParamChanged asks for memfd buffers with the padded stride and the metadata; from then on each
 * timer tick triggers a process call, and OnProcess paints a buffer from the current seed and
 * patches. Show and Paint change that shared state from the test thread under the loop lock, and
 * Expected and ExpectedFrame give the pixels a reader should deliver.
 */
#include "support/PipeWireTestSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>

// Every callback gets a pointer to this object as its user data. Show and Paint write the fields
// below the lock comment on the test thread, and the loop thread reads them.
struct TPipeWireTestSource::TState {
    TPipeWireTestSourceOptions Options;
    pw_thread_loop* Loop = nullptr;
    pw_context* Context = nullptr;
    pw_core* Core = nullptr;
    pw_stream* Stream = nullptr;
    spa_hook Listener{};
    spa_source* Timer = nullptr;
    // Bytes per row including padding: with the defaults, 64 * 4 + 20 = 276.
    int32_t Stride = 0;
    // Under the loop lock.
    bool Showing = false;
    uint32_t Seed = 0;
    std::vector<std::pair<TSourceRect, uint32_t>> Patches;
    std::vector<TSourceRect> Told; // the next frame's damage
    // Starts true, and Show sets it again, so the first frame after a Show reports the whole frame
    // as damaged.
    bool ToldAll = true;           // the next frame's damage is the whole frame
    pw_stream_state State = PW_STREAM_STATE_UNCONNECTED;

    // This also runs when the constructor throws, because FState is already built by then. A null
    // Loop means nothing else was created. The source, the stream and the core are torn down under
    // the lock while the loop thread still runs. The thread is stopped before the context it
    // dispatches for is destroyed.
    ~TState() {
        if (!Loop)
            return;
        pw_thread_loop_lock(Loop);
        if (Timer)
            pw_loop_destroy_source(pw_thread_loop_get_loop(Loop), Timer);
        if (Stream) {
            spa_hook_remove(&Listener);
            pw_stream_destroy(Stream);
        }
        if (Core)
            pw_core_disconnect(Core);
        pw_thread_loop_unlock(Loop);
        pw_thread_loop_stop(Loop);
        if (Context)
            pw_context_destroy(Context);
        pw_thread_loop_destroy(Loop);
    }
};

namespace {

// Records the new state and wakes any thread waiting on the loop, such as the wait in NodeId.
void OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
    auto* source = static_cast<TPipeWireTestSource::TState*>(data);
    source->State = state;
    pw_thread_loop_signal(source->Loop, false);
}

// Only a fixed format leads to buffer parameters; a null param means the format was cleared, and
// nothing is requested then.
void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* source = static_cast<TPipeWireTestSource::TState*>(data);
    if (id != SPA_PARAM_Format || param == nullptr)
        return;
    uint8_t storage[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_pod* params[4];
    // One data block of stride * height bytes (276 * 48 = 13248 with the defaults), with memfd as
    // the only data type offered, so the mapped memory shows up in plane.data.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_Int(source->Options.Buffers), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int(source->Stride * source->Options.Height),
        SPA_PARAM_BUFFERS_stride, SPA_POD_Int(source->Stride), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_VideoCrop), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
    // The damage array may hold 1 to 4 regions, 4 by default, so the reader picks how many slots
    // each frame carries.
    params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_VideoDamage), SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(sizeof(spa_meta_region) * 4, sizeof(spa_meta_region),
                                 sizeof(spa_meta_region) * 4)));
    // Without Damage only the first three parameters go out, so frames never carry damage metadata
    // and OnProcess skips that branch.
    pw_stream_update_params(source->Stream, params, source->Options.Damage ? 4 : 3);
}

// Runs on the loop thread whenever OnTimer triggers it. It paints the whole buffer from the seed
// and patches, sets the chunk to cover every padded row, fills the crop and damage metadata when
// the reader accepted them, and hands the buffer back.
void OnProcess(void* data) {
    auto* source = static_cast<TPipeWireTestSource::TState*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(source->Stream);
    // When the reader holds every buffer there is nothing to paint into; this tick is skipped and
    // the next tick tries again.
    if (!buffer)
        return;
    spa_buffer* spaBuffer = buffer->buffer;
    spa_data& plane = spaBuffer->datas[0];
    // An unmapped plane cannot be painted, so the buffer goes back untouched.
    if (plane.data == nullptr) {
        pw_stream_queue_buffer(source->Stream, buffer);
        return;
    }
    const TPipeWireTestSourceOptions& options = source->Options;
    auto* bytes = static_cast<uint8_t*>(plane.data);
    // The padding gets a colour of its own, so a reader that steps by width * 4 shows it.
    std::memset(bytes, 0xAB, static_cast<size_t>(source->Stride) * options.Height);
    for (int32_t y = 0; y < options.Height; ++y) {
        for (int32_t x = 0; x < options.Width; ++x) {
            // Patches are checked in the order they were painted and the last match wins, so a
            // later Paint covers an earlier one; a pixel outside every patch keeps the base seed.
            uint32_t seed = source->Seed;
            for (const auto& [rect, patchSeed] : source->Patches)
                if (x >= rect.Left && x < rect.Left + rect.Width && y >= rect.Top &&
                    y < rect.Top + rect.Height)
                    seed = patchSeed;
            const uint32_t argb = TPipeWireTestSource::Expected(seed, x, y);
            uint8_t* pixel = bytes + static_cast<size_t>(y) * source->Stride + static_cast<size_t>(x) * 4;
            const uint8_t red = static_cast<uint8_t>(argb >> 16), green = static_cast<uint8_t>(argb >> 8),
                          blue = static_cast<uint8_t>(argb);
            // BGRx keeps blue in byte 0 and red in byte 2, and RGBx swaps them.
            pixel[0] = options.RedFirst ? red : blue;
            pixel[1] = green;
            pixel[2] = options.RedFirst ? blue : red;
            pixel[3] = 0x17; // the x byte: a reader must not take it for alpha
        }
    }
    plane.chunk->offset = 0;
    plane.chunk->stride = source->Stride;
    // The size includes the padding of the last row, as the requested buffer size does.
    plane.chunk->size = static_cast<uint32_t>(source->Stride * options.Height);
    plane.chunk->flags = 0;
    // The crop is written as configured, as all zeros when no crop was set.
    if (auto* crop = static_cast<spa_meta_region*>(
            spa_buffer_find_meta_data(spaBuffer, SPA_META_VideoCrop, sizeof(spa_meta_region)))) {
        crop->region.position.x = options.CropLeft;
        crop->region.position.y = options.CropTop;
        crop->region.size.width = static_cast<uint32_t>(options.CropWidth);
        crop->region.size.height = static_cast<uint32_t>(options.CropHeight);
    }
    if (spa_meta* damage = spa_buffer_find_meta(spaBuffer, SPA_META_VideoDamage)) {
        std::vector<TSourceRect> told = source->Told;
        // After a Show the single region is the whole frame, for example {0, 0, 64, 48} with the
        // defaults.
        if (source->ToldAll)
            told = {{0, 0, options.Width, options.Height}};
        spa_meta_region* region;
        size_t next = 0;
        // Every slot of the metadata array is written. Slots past the last told rectangle get a
        // zero region, which ends the list. With more rectangles than slots, for example 5 told
        // and 4 slots, the extra ones are dropped.
        spa_meta_for_each(region, damage) {
            // An empty region ends the list, as does the array's end.
            region->region = next < told.size() ? SPA_REGION(told[next].Left, told[next].Top,
                                                             static_cast<uint32_t>(told[next].Width),
                                                             static_cast<uint32_t>(told[next].Height))
                                                : SPA_REGION(0, 0, 0, 0);
            ++next;
        }
        // Cleared only when a frame carried damage, so the frames after it report an empty list,
        // meaning nothing changed.
        source->Told.clear();
        source->ToldAll = false;
    }
    pw_stream_queue_buffer(source->Stream, buffer);
}

// Fires every 50 ms. It triggers a frame only after Show and while the stream is streaming, so
// nothing is produced before a reader has connected and a pattern has been chosen.
void OnTimer(void* data, uint64_t) {
    auto* source = static_cast<TPipeWireTestSource::TState*>(data);
    if (source->Showing && source->State == PW_STREAM_STATE_STREAMING)
        pw_stream_trigger_process(source->Stream);
}

// Static so that its address stays valid for as long as the listener is attached to the stream.
const pw_stream_events& Events() {
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = OnStateChanged;
        e.param_changed = OnParamChanged;
        e.process = OnProcess;
        return e;
    }();
    return events;
}

} // namespace

TPipeWireTestSource::TPipeWireTestSource(const TPipeWireTestSourceOptions& options)
    : FState(std::make_unique<TState>()) {
    TState& s = *FState;
    s.Options = options;
    s.Stride = options.Width * 4 + options.RowPadding;
    // The library is initialised before any other PipeWire call.
    pw_init(nullptr, nullptr);
    s.Loop = pw_thread_loop_new("gw-test-source", nullptr);
    if (!s.Loop)
        throw std::runtime_error("pw_thread_loop_new failed");
    s.Context = pw_context_new(pw_thread_loop_get_loop(s.Loop), nullptr, 0);
    if (!s.Context || pw_thread_loop_start(s.Loop) < 0)
        throw std::runtime_error("cannot start a PipeWire loop");
    // From here on the loop thread runs, so every call into the core and the stream happens under
    // the loop lock.
    pw_thread_loop_lock(s.Loop);
    s.Core = pw_context_connect(s.Context, nullptr, 0);
    if (!s.Core) {
        // errno is saved before the unlock and strerror can change it.
        const int error = errno;
        pw_thread_loop_unlock(s.Loop);
        throw std::runtime_error(std::string("no PipeWire daemon in this session (") + std::strerror(error) +
                                 "): run the test inside tests/support/wayland-session (packages pipewire, "
                                 "pipewire-bin, wireplumber)");
    }
    s.Stream = pw_stream_new(s.Core, "gw-test-source",
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Source",
                                               PW_KEY_MEDIA_CLASS, "Video/Source", nullptr));
    // The hook and the state pointer must outlive the stream; both live in TState, and the
    // destructor removes the hook before destroying the stream.
    pw_stream_add_listener(s.Stream, &s.Listener, &Events(), &s);

    const spa_rectangle size =
        SPA_RECTANGLE(static_cast<uint32_t>(options.Width), static_cast<uint32_t>(options.Height));
    // A framerate of 0/1 declares a variable rate; the maximum ranges from 1 to 20 per second,
    // with 20 as the default, matching the 50 ms timer.
    const spa_fraction variable = SPA_FRACTION(0, 1);
    const spa_fraction fastest = SPA_FRACTION(20, 1);
    const spa_fraction slowest = SPA_FRACTION(1, 1);
    uint8_t storage[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format, SPA_POD_Id(options.RedFirst ? SPA_VIDEO_FORMAT_RGBx : SPA_VIDEO_FORMAT_BGRx),
        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_Fraction(&variable), SPA_FORMAT_VIDEO_maxFramerate,
        SPA_POD_CHOICE_RANGE_Fraction(&fastest, &slowest, &fastest)));
    // As a driver the stream produces frames only when OnTimer triggers them. MAP_BUFFERS makes
    // the buffer memory readable through plane.data.
    const int result = pw_stream_connect(
        s.Stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    // The timer is armed only on success. On failure the code unlocks and throws, and the
    // destructor releases what was created.
    if (result >= 0) {
        s.Timer = pw_loop_add_timer(pw_thread_loop_get_loop(s.Loop), OnTimer, &s);
        timespec first{0, 50'000'000}, interval{0, 50'000'000};
        pw_loop_update_timer(pw_thread_loop_get_loop(s.Loop), s.Timer, &first, &interval, false);
    }
    pw_thread_loop_unlock(s.Loop);
    if (result < 0)
        throw std::runtime_error("cannot connect the test source's stream");
}

TPipeWireTestSource::~TPipeWireTestSource() = default;

// Each timed wait ends on a state-change signal or after its timeout, and at most 50 waits happen
// before the id is checked one last time.
uint32_t TPipeWireTestSource::NodeId() {
    TState& s = *FState;
    pw_thread_loop_lock(s.Loop);
    for (int i = 0; i < 50 && pw_stream_get_node_id(s.Stream) == SPA_ID_INVALID; ++i)
        pw_thread_loop_timed_wait(s.Loop, 1);
    const uint32_t id = pw_stream_get_node_id(s.Stream);
    pw_thread_loop_unlock(s.Loop);
    if (id == SPA_ID_INVALID)
        throw std::runtime_error("the test source got no PipeWire node");
    return id;
}

// Clears every patch and marks the next frame as wholly damaged. Told is left as it is, because
// OnProcess replaces it with the whole frame while ToldAll is set.
void TPipeWireTestSource::Show(uint32_t seed) {
    pw_thread_loop_lock(FState->Loop);
    FState->Seed = seed;
    FState->Showing = true;
    FState->Patches.clear();
    FState->ToldAll = true;
    pw_thread_loop_unlock(FState->Loop);
}

// Patches and told rectangles accumulate across calls until the next frame that carries damage
// consumes the told ones. The patches stay until the next Show.
void TPipeWireTestSource::Paint(uint32_t seed, TSourceRect rect, std::vector<TSourceRect> told) {
    pw_thread_loop_lock(FState->Loop);
    FState->Patches.emplace_back(rect, seed);
    FState->Told.insert(FState->Told.end(), told.begin(), told.end());
    pw_thread_loop_unlock(FState->Loop);
}

// For seed 1 at (2, 3): red = (6 + 40) & 0xFF = 46, green = (15 + 1) & 0xFF = 16, blue = 2 ^ 3 ^ 1
// = 0, which gives 0xFF2E1000. Alpha is always 0xFF.
uint32_t TPipeWireTestSource::Expected(uint32_t seed, int32_t x, int32_t y) {
    const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    const uint32_t red = (ux * 3 + seed * 40) & 0xFF, green = (uy * 5 + seed) & 0xFF,
                   blue = (ux ^ uy ^ seed) & 0xFF;
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

std::vector<uint32_t> TPipeWireTestSource::ExpectedFrame(uint32_t seed, int32_t& width,
                                                         int32_t& height) const {
    const TPipeWireTestSourceOptions& o = FState->Options;
    // A crop region that reaches beyond the frame shows only the part inside it.
    const bool cropped = o.CropWidth > 0 && o.CropHeight > 0;
    const int32_t left = cropped ? o.CropLeft : 0, top = cropped ? o.CropTop : 0;
    // For example, with a width of 64, CropLeft 60 and CropWidth 10, the delivered width is
    // min(10, 4) = 4.
    width = cropped ? std::min(o.CropWidth, o.Width - left) : o.Width;
    height = cropped ? std::min(o.CropHeight, o.Height - top) : o.Height;
    std::vector<uint32_t> frame;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            frame.push_back(Expected(seed, left + x, top + y));
    return frame;
}
