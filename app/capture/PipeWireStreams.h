// TPipeWireStreams: video streams received from PipeWire (the monitors a screen-cast portal shares), each
// keeping only its newest frame, read out on demand as opaque 32-bit pixels.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
    // Waits until every stream has a frame (true) or the timeout passes or a stream fails (false).
    bool WaitForFrames(std::chrono::milliseconds timeout) const;

    struct TState;

private:
    explicit TPipeWireStreams(std::unique_ptr<TState> state);
    std::unique_ptr<TState> FState;
};
