#include "app/capture/PipeWireStreams.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/utils/result.h>

#include "platform/FileDescriptor.h"

namespace {

constexpr int MaxFramesPerSecondCap = 60;
// How long Open waits for the daemon to answer its first round trip.
constexpr int ConnectTimeoutSeconds = 5;
// Damage rectangles a frame may carry; a producer with more sends their bounds or the whole frame.
constexpr int DamageRegions = 16;
// Frames whose damage is remembered: a reader slower than this many frames gets "not known".
constexpr size_t DamageHistory = 64;
// Beyond this many rectangles in one answer, their bounds are cheaper to copy than to list.
constexpr size_t MostDamageRects = 64;

void InitPipeWire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

struct TThreadLoopDeleter {
    void operator()(pw_thread_loop* loop) const { pw_thread_loop_destroy(loop); }
};
struct TContextDeleter {
    void operator()(pw_context* context) const { pw_context_destroy(context); }
};

class TLoopLock {
public:
    explicit TLoopLock(pw_thread_loop* loop) : FLoop(loop) { pw_thread_loop_lock(FLoop); }
    ~TLoopLock() { pw_thread_loop_unlock(FLoop); }
    TLoopLock(const TLoopLock&) = delete;
    TLoopLock& operator=(const TLoopLock&) = delete;

private:
    pw_thread_loop* FLoop;
};

// Where the pixels of a held buffer are, worked out once when the buffer arrives.
struct TFrameView {
    const uint8_t* Data = nullptr; // top-left pixel of the (cropped) frame
    int32_t Stride = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    bool RedFirst = false; // RGBx/RGBA: red and blue swap places
};

// Rows of 4-byte pixels into gap-free opaque ARGB, in one pass over each row (the frames are large).
void CopyOpaque(const TFrameView& view, std::vector<uint32_t>& pixels) {
    const size_t width = static_cast<size_t>(view.Width);
    pixels.resize(width * static_cast<size_t>(view.Height));
    for (int32_t y = 0; y < view.Height; ++y) {
        uint32_t* row = pixels.data() + static_cast<size_t>(y) * width;
        const uint8_t* source = view.Data + static_cast<ptrdiff_t>(y) * view.Stride;
        if (view.RedFirst) {
            for (size_t x = 0; x < width; ++x) {
                uint32_t p;
                std::memcpy(&p, source + x * 4, 4);
                row[x] = 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
            }
        } else {
            for (size_t x = 0; x < width; ++x) {
                uint32_t p;
                std::memcpy(&p, source + x * 4, 4);
                row[x] = p | 0xFF000000u;
            }
        }
    }
}

// Where one frame differs from the frame before it, as its producer said.
struct TDamageEntry {
    uint64_t Number = 0;
    bool Known = false;
    std::vector<TScreenRect> Rects; // in the cropped frame's pixels
};

} // namespace

struct TPipeWireStream {
    TPipeWireStreams::TState* Owner = nullptr;
    uint32_t NodeId = 0;
    pw_stream* Stream = nullptr;
    spa_hook Listener{};

    // The loop thread's own: the negotiated format and buffers, and the copy being made.
    spa_video_format Format = SPA_VIDEO_FORMAT_UNKNOWN;
    int32_t Width = 0;
    int32_t Height = 0;
    int BufferCount = 0;
    std::vector<uint32_t> Spare;
    uint64_t Numbered = 0;   // frames dequeued so far
    bool DamageReset = true; // a new format: the next frame's damage says nothing of the old one
    TScreenRect LastCrop;    // the previous frame's, as damage is only told within one crop

    // Guarded by the owner's lock. The newest good buffer stays dequeued, so the producer cannot reuse
    // it and a reader copies only the frames it asks for.
    pw_buffer* Held = nullptr;
    TFrameView HeldView;
    // The newest frame as a copy: when its buffer had to be given back (the format changed), or when
    // too few buffers were negotiated to keep one.
    std::vector<uint32_t> Kept;
    int32_t KeptWidth = 0;
    int32_t KeptHeight = 0;
    bool HasKept = false;
    bool SeenFrame = false;
    uint64_t ShownNumber = 0; // the frame in Held or Kept
    std::deque<TDamageEntry> Damage;
    std::string Failure; // empty while the stream is fine
};

struct TPipeWireStreams::TState {
    std::unique_ptr<pw_thread_loop, TThreadLoopDeleter> Loop;
    std::unique_ptr<pw_context, TContextDeleter> Context;
    pw_core* Core = nullptr;
    spa_hook CoreListener{};
    pw_registry* Registry = nullptr;
    spa_hook RegistryListener{};
    std::vector<std::unique_ptr<TPipeWireStream>> Streams;

    // Loop thread only (or under the loop lock).
    int SyncSequence = -1;
    bool Synced = false;
    bool ConnectionLost = false;
    std::set<uint32_t> Nodes;

    mutable std::mutex Lock; // the streams' frame fields
    mutable std::condition_variable Changed;
    bool Closing = false;

    ~TState() { Close(); }
    void Close();
    void Fail(TPipeWireStream& stream, const std::string& why);
};

namespace {

void FailAll(TPipeWireStreams::TState& state, const std::string& why) {
    for (auto& stream : state.Streams)
        state.Fail(*stream, why);
}

// The part of the frame that shows the monitor: the crop region clipped to the frame, else all of it.
TScreenRect CropOf(const TPipeWireStream& stream, const spa_buffer* spaBuffer) {
    TScreenRect shown{0, 0, stream.Width, stream.Height};
    const auto* crop = static_cast<const spa_meta_region*>(
        spa_buffer_find_meta_data(spaBuffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
    if (crop && spa_meta_region_is_valid(crop)) {
        const int64_t cropLeft = std::clamp<int64_t>(crop->region.position.x, 0, stream.Width);
        const int64_t cropTop = std::clamp<int64_t>(crop->region.position.y, 0, stream.Height);
        const int64_t cropRight = std::min<int64_t>(cropLeft + crop->region.size.width, stream.Width);
        const int64_t cropBottom = std::min<int64_t>(cropTop + crop->region.size.height, stream.Height);
        if (cropRight > cropLeft && cropBottom > cropTop)
            shown = {static_cast<int32_t>(cropLeft), static_cast<int32_t>(cropTop),
                     static_cast<int32_t>(cropRight - cropLeft), static_cast<int32_t>(cropBottom - cropTop)};
    }
    return shown;
}

bool Corrupted(const spa_buffer* spaBuffer) {
    const auto* header = static_cast<const spa_meta_header*>(
        spa_buffer_find_meta_data(spaBuffer, SPA_META_Header, sizeof(spa_meta_header)));
    if (header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED))
        return true;
    return spaBuffer->n_datas >= 1 && spaBuffer->datas[0].chunk != nullptr &&
           (spaBuffer->datas[0].chunk->flags & SPA_CHUNK_FLAG_CORRUPTED);
}

// What buffer's damage metadata says changed since the frame before, in the cropped frame's pixels. The
// regions run to the first empty one or the end of the array, so a first empty region means no change;
// without the metadata, on a corrupted frame or a new crop or format, it is not known.
TDamageEntry ReadDamage(TPipeWireStream& stream, const spa_buffer* spaBuffer) {
    TDamageEntry entry;
    entry.Number = ++stream.Numbered;
    const TScreenRect crop = CropOf(stream, spaBuffer);
    const bool reset = stream.DamageReset || crop != stream.LastCrop;
    stream.DamageReset = false;
    stream.LastCrop = crop;
    spa_meta* meta = spa_buffer_find_meta(spaBuffer, SPA_META_VideoDamage);
    if (reset || meta == nullptr || meta->data == nullptr || meta->size < sizeof(spa_meta_region) ||
        Corrupted(spaBuffer))
        return entry;
    const spa_meta_region* region;
    spa_meta_for_each(region, meta) {
        if (!spa_meta_region_is_valid(region))
            break;
        const int64_t left = std::max<int64_t>(int64_t{region->region.position.x} - crop.Left, 0);
        const int64_t top = std::max<int64_t>(int64_t{region->region.position.y} - crop.Top, 0);
        const int64_t right = std::min<int64_t>(
            int64_t{region->region.position.x} - crop.Left + region->region.size.width, crop.Width);
        const int64_t bottom = std::min<int64_t>(
            int64_t{region->region.position.y} - crop.Top + region->region.size.height, crop.Height);
        if (right > left && bottom > top)
            entry.Rects.push_back({static_cast<int32_t>(left), static_cast<int32_t>(top),
                                   static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)});
    }
    entry.Known = true;
    return entry;
}

TScreenRect BoundsOf(const std::vector<TScreenRect>& rects) {
    int32_t left = rects.front().Left, top = rects.front().Top;
    int32_t right = left + rects.front().Width, bottom = top + rects.front().Height;
    for (const TScreenRect& r : rects) {
        left = std::min(left, r.Left);
        top = std::min(top, r.Top);
        right = std::max(right, r.Left + r.Width);
        bottom = std::max(bottom, r.Top + r.Height);
    }
    return {left, top, right - left, bottom - top};
}

// The pixels of buffer, or false when it holds no usable frame (empty, corrupted, not mapped, too small).
bool Describe(const TPipeWireStream& stream, pw_buffer* buffer, TFrameView& view) {
    const spa_buffer* spaBuffer = buffer->buffer;
    if (spaBuffer->n_datas < 1 || stream.Width <= 0 || stream.Height <= 0)
        return false;
    const spa_data& data = spaBuffer->datas[0];
    if (data.data == nullptr || (data.type != SPA_DATA_MemFd && data.type != SPA_DATA_MemPtr) ||
        data.chunk == nullptr || data.chunk->size == 0 || Corrupted(spaBuffer))
        return false;

    const TScreenRect crop = CropOf(stream, spaBuffer);
    const int64_t left = crop.Left, top = crop.Top, width = crop.Width, height = crop.Height;
    const int64_t stride = data.chunk->stride != 0 ? data.chunk->stride : int64_t{stream.Width} * 4;
    if (stride < int64_t{stream.Width} * 4)
        return false;
    const int64_t first = int64_t{data.chunk->offset} + top * stride + left * 4;
    const int64_t end = first + (height - 1) * stride + width * 4;
    if (end > int64_t{data.maxsize})
        return false;

    view.Data = static_cast<const uint8_t*>(data.data) + first;
    view.Stride = static_cast<int32_t>(stride);
    view.Width = static_cast<int32_t>(width);
    view.Height = static_cast<int32_t>(height);
    view.RedFirst = stream.Format == SPA_VIDEO_FORMAT_RGBx || stream.Format == SPA_VIDEO_FORMAT_RGBA;
    return true;
}

void OnStreamStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* stream = static_cast<TPipeWireStream*>(data);
    if (state == PW_STREAM_STATE_ERROR)
        stream->Owner->Fail(*stream, std::string("the stream failed: ") + (error ? error : "unknown error"));
    else if (state == PW_STREAM_STATE_UNCONNECTED)
        stream->Owner->Fail(*stream, "the stream was disconnected");
}

void OnStreamParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* stream = static_cast<TPipeWireStream*>(data);
    if (id != SPA_PARAM_Format || param == nullptr)
        return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) {
        stream->Owner->Fail(*stream, "the stream offered a format that is not raw video");
        return;
    }
    stream->Format = info.format;
    stream->Width = static_cast<int32_t>(info.size.width);
    stream->Height = static_cast<int32_t>(info.size.height);
    stream->DamageReset = true;

    // Shared memory only (a DMA-BUF would need a GPU to read), with the metadata that marks broken
    // frames, the part of the buffer that shows the monitor and what changed since the frame before.
    // Four buffers let one stay with us (see OnStreamProcess); a producer that grants fewer still works,
    // with a copy per frame.
    uint8_t storage[768];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_pod* params[4];
    params[0] = static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
                                   SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
                                   SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_dataType,
                                   SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_VideoCrop), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
    params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_VideoDamage), SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(sizeof(spa_meta_region) * DamageRegions, sizeof(spa_meta_region),
                                 sizeof(spa_meta_region) * DamageRegions)));
    pw_stream_update_params(stream->Stream, params, 4);
}

void OnStreamAddBuffer(void* data, pw_buffer*) {
    ++static_cast<TPipeWireStream*>(data)->BufferCount;
}

void OnStreamRemoveBuffer(void* data, pw_buffer* buffer) {
    auto* stream = static_cast<TPipeWireStream*>(data);
    --stream->BufferCount;
    std::lock_guard lock(stream->Owner->Lock);
    if (stream->Held != buffer)
        return;
    if (!stream->Owner->Closing) {
        CopyOpaque(stream->HeldView, stream->Kept);
        stream->KeptWidth = stream->HeldView.Width;
        stream->KeptHeight = stream->HeldView.Height;
        stream->HasKept = true;
    }
    stream->Held = nullptr;
}

void OnStreamProcess(void* data) {
    auto* stream = static_cast<TPipeWireStream*>(data);
    // Everything older than the newest buffer goes straight back to the producer, its damage kept: the
    // newest frame's tells only what changed since the one before.
    pw_buffer* newest = nullptr;
    std::vector<TDamageEntry> damage;
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(stream->Stream)) {
        damage.push_back(ReadDamage(*stream, buffer->buffer));
        if (newest)
            pw_stream_queue_buffer(stream->Stream, newest);
        newest = buffer;
    }
    if (!newest)
        return;
    {
        std::lock_guard lock(stream->Owner->Lock);
        for (TDamageEntry& entry : damage)
            stream->Damage.push_back(std::move(entry));
        while (stream->Damage.size() > DamageHistory)
            stream->Damage.pop_front();
    }
    TFrameView view;
    if (!Describe(*stream, newest, view)) {
        pw_stream_queue_buffer(stream->Stream, newest);
        return;
    }
    // A buffer given back reaches the producer only with the next frame, so keeping one needs three:
    // the one kept, the one on its way back, the one being filled. With fewer, copy and give it back.
    const bool keep = stream->BufferCount >= 3;
    if (!keep)
        CopyOpaque(view, stream->Spare);
    pw_buffer* previous = nullptr;
    {
        std::lock_guard lock(stream->Owner->Lock);
        previous = stream->Held;
        if (keep) {
            stream->Held = newest;
            stream->HeldView = view;
            stream->HasKept = false;
        } else {
            stream->Held = nullptr;
            stream->Kept.swap(stream->Spare);
            stream->KeptWidth = view.Width;
            stream->KeptHeight = view.Height;
            stream->HasKept = true;
        }
        stream->SeenFrame = true;
        stream->ShownNumber = stream->Numbered;
    }
    if (!keep)
        pw_stream_queue_buffer(stream->Stream, newest);
    stream->Owner->Changed.notify_all();
    // No reader can be copying from it any more: readers copy under the lock.
    if (previous)
        pw_stream_queue_buffer(stream->Stream, previous);
}

const pw_stream_events& StreamEvents() {
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = OnStreamStateChanged;
        e.param_changed = OnStreamParamChanged;
        e.add_buffer = OnStreamAddBuffer;
        e.remove_buffer = OnStreamRemoveBuffer;
        e.process = OnStreamProcess;
        return e;
    }();
    return events;
}

void OnCoreDone(void* data, uint32_t id, int seq) {
    auto* state = static_cast<TPipeWireStreams::TState*>(data);
    if (id == PW_ID_CORE && seq == state->SyncSequence) {
        state->Synced = true;
        pw_thread_loop_signal(state->Loop.get(), false);
    }
}

void OnCoreError(void* data, uint32_t id, int, int res, const char* message) {
    auto* state = static_cast<TPipeWireStreams::TState*>(data);
    if (id != PW_ID_CORE)
        return;
    if (res == -EPIPE)
        state->ConnectionLost = true;
    FailAll(*state, std::string("PipeWire: ") + (message ? message : spa_strerror(res)));
    pw_thread_loop_signal(state->Loop.get(), false);
}

const pw_core_events& CoreEvents() {
    static const pw_core_events events = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.done = OnCoreDone;
        e.error = OnCoreError;
        return e;
    }();
    return events;
}

void OnRegistryGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict*) {
    auto* state = static_cast<TPipeWireStreams::TState*>(data);
    if (type && std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0)
        state->Nodes.insert(id);
}

void OnRegistryGlobalRemove(void* data, uint32_t id) {
    auto* state = static_cast<TPipeWireStreams::TState*>(data);
    state->Nodes.erase(id);
    for (auto& stream : state->Streams) {
        if (stream->NodeId == id)
            state->Fail(*stream, "the monitor's stream (PipeWire node " + std::to_string(id) + ") went away");
    }
}

const pw_registry_events& RegistryEvents() {
    static const pw_registry_events events = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = OnRegistryGlobal;
        e.global_remove = OnRegistryGlobalRemove;
        return e;
    }();
    return events;
}

// Connects one capture stream to node; false with error set.
bool ConnectStream(TPipeWireStreams::TState& state, TPipeWireStream& stream, int maxFramesPerSecond,
                   std::string& error) {
    // Without "don't reconnect" the session manager would link a stream whose monitor went away to
    // some other video source, a camera say.
    pw_properties* properties =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
                          "Screen", PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
    stream.Stream = pw_stream_new(state.Core, "glintwatch-capture", properties);
    if (!stream.Stream) {
        error = "cannot make a PipeWire stream: " + ErrorText(errno);
        return false;
    }
    pw_stream_add_listener(stream.Stream, &stream.Listener, &StreamEvents(), &stream);

    const spa_rectangle defaultSize = SPA_RECTANGLE(1920, 1080);
    const spa_rectangle minSize = SPA_RECTANGLE(1, 1);
    const spa_rectangle maxSize = SPA_RECTANGLE(16384, 16384);
    const spa_fraction variableRate = SPA_FRACTION(0, 1);
    const spa_fraction anyRate = SPA_FRACTION(1000, 1);
    const spa_fraction slowest = SPA_FRACTION(1, 1);
    const spa_fraction fastest = SPA_FRACTION(static_cast<uint32_t>(maxFramesPerSecond), 1);
    uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&variableRate, &variableRate, &anyRate),
        SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_CHOICE_RANGE_Fraction(&fastest, &slowest, &fastest)));
    const int result = pw_stream_connect(
        stream.Stream, PW_DIRECTION_INPUT, stream.NodeId,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    if (result < 0) {
        error =
            "cannot connect to PipeWire node " + std::to_string(stream.NodeId) + ": " + spa_strerror(result);
        return false;
    }
    return true;
}

} // namespace

void TPipeWireStreams::TState::Fail(TPipeWireStream& stream, const std::string& why) {
    {
        std::lock_guard lock(Lock);
        if (!stream.Failure.empty() || Closing)
            return;
        stream.Failure = why;
    }
    Changed.notify_all();
}

void TPipeWireStreams::TState::Close() {
    if (Loop) {
        {
            TLoopLock loopLock(Loop.get());
            {
                std::lock_guard lock(Lock);
                Closing = true;
            }
            for (auto& stream : Streams) {
                if (!stream->Stream)
                    continue;
                // Given back first, in case the producer outlives this stream.
                if (stream->Held)
                    pw_stream_queue_buffer(stream->Stream, stream->Held);
                spa_hook_remove(&stream->Listener);
                pw_stream_destroy(stream->Stream);
                stream->Stream = nullptr;
                stream->Held = nullptr;
            }
            if (Registry) {
                spa_hook_remove(&RegistryListener);
                pw_proxy_destroy(reinterpret_cast<pw_proxy*>(Registry));
                Registry = nullptr;
            }
            if (Core) {
                spa_hook_remove(&CoreListener);
                pw_core_disconnect(Core);
                Core = nullptr;
            }
        }
        pw_thread_loop_stop(Loop.get());
    }
    Context.reset();
    Loop.reset();
}

std::unique_ptr<TPipeWireStreams> TPipeWireStreams::Open(int remoteFd, const std::vector<uint32_t>& nodeIds,
                                                         int maxFramesPerSecond, std::string& error) {
    TFileDescriptor remote(remoteFd);
    if (nodeIds.empty()) {
        error = "no PipeWire node to capture";
        return nullptr;
    }
    maxFramesPerSecond = std::clamp(maxFramesPerSecond, 1, MaxFramesPerSecondCap);
    InitPipeWire();

    auto state = std::make_unique<TState>();
    state->Loop.reset(pw_thread_loop_new("gw-capture", nullptr));
    if (!state->Loop) {
        error = "cannot make the PipeWire loop: " + ErrorText(errno);
        return nullptr;
    }
    state->Context.reset(pw_context_new(pw_thread_loop_get_loop(state->Loop.get()), nullptr, 0));
    if (!state->Context) {
        error = "cannot make the PipeWire context: " + ErrorText(errno);
        return nullptr;
    }
    if (const int result = pw_thread_loop_start(state->Loop.get()); result < 0) {
        error = std::string("cannot start the PipeWire loop: ") + spa_strerror(result);
        return nullptr;
    }

    TLoopLock loopLock(state->Loop.get());
    state->Core = remote ? pw_context_connect_fd(state->Context.get(), remote.Release(), nullptr, 0)
                         : pw_context_connect(state->Context.get(), nullptr, 0);
    if (!state->Core) {
        error = "cannot connect to PipeWire: " + ErrorText(errno);
        return nullptr;
    }
    pw_core_add_listener(state->Core, &state->CoreListener, &CoreEvents(), state.get());
    state->Registry = pw_core_get_registry(state->Core, PW_VERSION_REGISTRY, 0);
    if (!state->Registry) {
        error = "cannot list PipeWire's nodes: " + ErrorText(errno);
        return nullptr;
    }
    pw_registry_add_listener(state->Registry, &state->RegistryListener, &RegistryEvents(), state.get());

    // One round trip: the daemon answers, and every node it has was announced.
    state->SyncSequence = pw_core_sync(state->Core, PW_ID_CORE, 0);
    while (!state->Synced && !state->ConnectionLost) {
        if (pw_thread_loop_timed_wait(state->Loop.get(), ConnectTimeoutSeconds) != 0) {
            error = "PipeWire did not answer within " + std::to_string(ConnectTimeoutSeconds) + " s";
            return nullptr;
        }
    }
    if (state->ConnectionLost) {
        error = "the PipeWire connection was refused or lost";
        return nullptr;
    }
    for (uint32_t node : nodeIds) {
        if (!state->Nodes.contains(node)) {
            error = "PipeWire has no node " + std::to_string(node);
            return nullptr;
        }
    }

    for (uint32_t node : nodeIds) {
        auto stream = std::make_unique<TPipeWireStream>();
        stream->Owner = state.get();
        stream->NodeId = node;
        state->Streams.push_back(std::move(stream));
    }
    for (auto& stream : state->Streams) {
        if (!ConnectStream(*state, *stream, maxFramesPerSecond, error))
            return nullptr;
    }
    return std::unique_ptr<TPipeWireStreams>(new TPipeWireStreams(std::move(state)));
}

TPipeWireStreams::TPipeWireStreams(std::unique_ptr<TState> state) : FState(std::move(state)) {}

TPipeWireStreams::~TPipeWireStreams() = default;

size_t TPipeWireStreams::Count() const {
    return FState->Streams.size();
}

bool TPipeWireStreams::LatestFrame(size_t i, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height,
                                   std::string& why) const {
    uint64_t number = 0;
    TFrameDamage damage;
    return LatestFrame(i, pixels, width, height, why, number, 0, damage);
}

bool TPipeWireStreams::LatestFrame(size_t i, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height,
                                   std::string& why, uint64_t& number, uint64_t since,
                                   TFrameDamage& damage) const {
    damage = {};
    if (i >= FState->Streams.size()) {
        why = "there is no stream " + std::to_string(i);
        return false;
    }
    const TPipeWireStream& stream = *FState->Streams[i];
    std::lock_guard lock(FState->Lock);
    if (!stream.Failure.empty()) {
        why = stream.Failure;
        return false;
    }
    if (stream.Held) {
        CopyOpaque(stream.HeldView, pixels);
        width = stream.HeldView.Width;
        height = stream.HeldView.Height;
    } else if (stream.HasKept) {
        pixels = stream.Kept;
        width = stream.KeptWidth;
        height = stream.KeptHeight;
    } else {
        why = "no frame yet";
        return false;
    }
    number = stream.ShownNumber;
    if (since == 0 || since > number || stream.Damage.empty() || stream.Damage.front().Number > since + 1)
        return true;
    for (const TDamageEntry& entry : stream.Damage) {
        if (entry.Number <= since || entry.Number > number)
            continue;
        if (!entry.Known) {
            damage.Rects.clear();
            return true;
        }
        damage.Rects.insert(damage.Rects.end(), entry.Rects.begin(), entry.Rects.end());
    }
    if (damage.Rects.size() > MostDamageRects)
        damage.Rects = {BoundsOf(damage.Rects)};
    damage.Known = true;
    return true;
}

bool TPipeWireStreams::WaitForFrames(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(FState->Lock);
    const auto allHaveFrames = [this] {
        return std::all_of(FState->Streams.begin(), FState->Streams.end(),
                           [](const auto& stream) { return stream->SeenFrame && stream->Failure.empty(); });
    };
    const auto anyFailed = [this] {
        return std::any_of(FState->Streams.begin(), FState->Streams.end(),
                           [](const auto& stream) { return !stream->Failure.empty(); });
    };
    FState->Changed.wait_until(lock, deadline, [&] { return allHaveFrames() || anyFailed(); });
    return allHaveFrames();
}
