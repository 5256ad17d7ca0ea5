/*
 * Finds the windows of other programs that lie over a given window by walking the X window tree
 * with blocking XCB requests. The constructor opens one connection for the object's lifetime and
 * keeps it only if it connected without error. Above climbs from the window to the root's child
 * that holds it. It then walks the root's children stacked above that one, skips those not
 * viewable or input-only, and reports each as its outer rectangle.
 */
#include "app/capture/X11Stacking.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// XCB replies are allocated with malloc, so they are released with free; wrapping each one in
// TReply frees it on every early return as well.
template <typename T> struct TFree {
    void operator()(T* reply) const { std::free(reply); }
};
template <typename T> using TReply = std::unique_ptr<T, TFree<T>>;

} // namespace

void TX11Stacking::TDisconnect::operator()(xcb_connection_t* connection) const {
    xcb_disconnect(connection);
}

TX11Stacking::TX11Stacking() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect hands back a connection object even when it fails, and that object must still be
    // disconnected; FConnection then stays null, so Above answers empty.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return;
    }
    FConnection.reset(connection);
}

TX11Stacking::~TX11Stacking() = default;

std::vector<TX11Rect> TX11Stacking::Above(uint32_t window) const {
    std::vector<TX11Rect> above;
    xcb_connection_t* connection = FConnection.get();
    if (connection == nullptr || window == 0 || xcb_connection_has_error(connection) != 0)
        return above;
    // Up to the child of the root: the window manager's frame, or the window itself.
    xcb_window_t top = window;
    xcb_window_t root = 0;
    // The climb is capped at 64 steps; past that, top is simply the ancestor reached so far.
    for (int depth = 0; depth < 64; ++depth) {
        const TReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, top), nullptr));
        if (!tree)
            return above;
        root = tree->root;
        // For the root window itself the parent is none, so top stays the root; it is never among
        // its own children, and the list below comes out empty.
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            break;
        top = tree->parent;
    }
    // The root's children come lowest first.
    const TReply<xcb_query_tree_reply_t> stack(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!stack)
        return above;
    const xcb_window_t* children = xcb_query_tree_children(stack.get());
    const int count = xcb_query_tree_children_length(stack.get());
    int index = 0;
    // A top not found leaves index at count, so nothing is added.
    while (index < count && children[index] != top)
        ++index;
    for (++index; index < count; ++index) {
        const xcb_window_t child = children[index];
        const TReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, child), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        const TReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, child), nullptr));
        if (!geometry)
            continue;
        // x and y give the outer corner relative to the root, but width and height leave out the
        // border: a 100 x 50 window with border 2 reports 104 x 54.
        above.push_back({geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                         geometry->height + 2 * geometry->border_width});
    }
    return above;
}
