// TPipeWireStreams: video streams received from PipeWire (the monitors a screen-cast portal shares), each
// keeping only its newest frame, read out on demand as opaque 32-bit pixels.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/capture/ScreenCapture.h"

// Where a stream's frame may differ from an earlier frame of the same stream, in the frame's pixels.
struct TFrameDamage {
    bool Known = false; // false: anywhere
    std::vector<TScreenRect> Rects;
};

class TPipeWireStreams {
public:
    // remoteFd: from the portal's OpenPipeWireRemote (ownership taken, also on failure), or -1 for the
    // user's own PipeWire daemon. One capture stream per node id, all on one PipeWire thread loop,
    // shared-memory BGRx/BGRA (RGBx/RGBA converted), never DMA-BUF, at most maxFramesPerSecond (a low
    // rate keeps an all-day capture cheap). Null with a reason when the daemon cannot be reached or a node
    // does not exist.
    static std::unique_ptr<TPipeWireStreams> Open(int remoteFd, const std::vector<uint32_t>& nodeIds,
                                                  int maxFramesPerSecond, std::string& error);
    TPipeWireStreams(const TPipeWireStreams&) = delete;
    TPipeWireStreams& operator=(const TPipeWireStreams&) = delete;
    // Stops the loop and frees every stream and buffer, also while frames are arriving.
    ~TPipeWireStreams();

    size_t Count() const;
    // The newest frame of stream i as opaque ARGB (alpha 255, blue lowest, rows without gaps), cropped to
    // the frame's crop region when it has one. False with a reason when the stream has no frame yet ("no
    // frame yet"), failed, or its node went away; a failed stream reports its failure in every call.
    // Callable from any thread.
    bool LatestFrame(size_t i, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height,
                     std::string& why) const;
    // As above, with the frame's number in its stream (from 1) and, in damage, where it may differ from
    // the frame numbered since, as the producer's per-frame damage metadata tells it. Not known when a
    // frame between them came without that metadata or corrupted, after a new format or crop, or when
    // since is 0 or older than the frames remembered.
    bool LatestFrame(size_t i, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height,
                     std::string& why, uint64_t& number, uint64_t since, TFrameDamage& damage) const;
    // Waits until every stream has a frame (true) or the timeout passes or a stream fails (false).
    bool WaitForFrames(std::chrono::milliseconds timeout) const;

    struct TState;

private:
    explicit TPipeWireStreams(std::unique_ptr<TState> state);
    std::unique_ptr<TState> FState;
};
