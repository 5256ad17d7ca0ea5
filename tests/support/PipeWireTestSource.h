// A video source on the session's PipeWire daemon for the capture tests: frames of a known pattern in
// shared memory, with padded rows and optionally a crop region and per-frame damage, repeated until the
// pattern changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TPipeWireTestSourceOptions {
    int32_t Width = 64;
    int32_t Height = 48;
    int32_t RowPadding = 20; // bytes after each row, so a reader that ignores the stride fails
    bool RedFirst = false;   // RGBx instead of BGRx
    int32_t CropLeft = 0;    // a crop region (CropWidth > 0): only it shows the monitor
    int32_t CropTop = 0;
    int32_t CropWidth = 0;
    int32_t CropHeight = 0;
    int32_t Buffers = 4; // how many buffers the source grants a reader
    bool Damage = false; // frames carry damage metadata: what changed since the frame before
};

// A rectangle of the source's frame (crop region included), in its pixels.
struct TSourceRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

class TPipeWireTestSource {
public:
    // Connects to the daemon of the session ($XDG_RUNTIME_DIR/pipewire-0); throws with a reason when it
    // cannot. Produces nothing until Show.
    explicit TPipeWireTestSource(const TPipeWireTestSourceOptions& options = {});
    ~TPipeWireTestSource();
    TPipeWireTestSource(const TPipeWireTestSource&) = delete;
    TPipeWireTestSource& operator=(const TPipeWireTestSource&) = delete;

    // The source's node id once the daemon made it (waits up to a few seconds; throws otherwise).
    uint32_t NodeId();
    // From now on every frame shows the pattern for seed (frames repeat about 20 times a second).
    void Show(uint32_t seed);
    // From now on rect shows pattern seed over what is shown. The next frame's damage says told changed
    // (right when told is rect, wrong otherwise), the frames after it that nothing did.
    void Paint(uint32_t seed, TSourceRect rect, std::vector<TSourceRect> told);

    // The opaque ARGB pixel that pattern seed has at (x, y) of the full frame.
    static uint32_t Expected(uint32_t seed, int32_t x, int32_t y);
    // The whole frame a reader should deliver for seed: the crop region only, when there is one.
    std::vector<uint32_t> ExpectedFrame(uint32_t seed, int32_t& width, int32_t& height) const;

    struct TState;

private:
    std::unique_ptr<TState> FState;
};
