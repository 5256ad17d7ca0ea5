// What lies over a window on the X server: the other programs' windows stacked above the top-level window
// that holds it (its window manager's frame, or itself).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct xcb_connection_t;

// A rectangle in root-window pixels, borders included.
struct TX11Rect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

class TX11Stacking {
public:
    // Connects to the X server that DISPLAY names; without one every answer is empty.
    TX11Stacking();
    ~TX11Stacking();
    TX11Stacking(const TX11Stacking&) = delete;
    TX11Stacking& operator=(const TX11Stacking&) = delete;

    // The viewable top-level windows above the one holding window, lowest first; empty when nothing lies
    // above, the window is unknown, or there is no X server.
    std::vector<TX11Rect> Above(uint32_t window) const;

private:
    struct TDisconnect {
        void operator()(xcb_connection_t* connection) const;
    };
    std::unique_ptr<xcb_connection_t, TDisconnect> FConnection;
};
