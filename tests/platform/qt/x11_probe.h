#pragma once
// What the X server and its window manager say about our windows, read on a connection of its
// own, so the checks never take the toolkit's word for it: the stacking order, the active window,
// the ICCCM state, the desktop states. Iconify, Close and Activate ask the window manager what its
// title bar's buttons or a taskbar ask.
#include <xcb/xcb.h>

#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

class X11Probe {
 public:
  static constexpr uint32_t kNormalState = 1;
  static constexpr uint32_t kIconicState = 3;

  X11Probe() : c_(xcb_connect(nullptr, nullptr)) {
    if (!xcb_connection_has_error(c_))
      root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~X11Probe() { xcb_disconnect(c_); }
  X11Probe(const X11Probe&) = delete;
  X11Probe& operator=(const X11Probe&) = delete;

  bool Connected() const { return root_ != 0; }
  // A window manager that follows the desktop conventions runs on the screen.
  bool HasWindowManager() {
    return !Words(root_, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty();
  }
  xcb_window_t Active() {
    const std::vector<uint32_t> w = Words(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    return w.empty() ? 0 : w[0];
  }
  // The part of the screen that panels leave free, as the window manager says
  // (_NET_WORKAREA of the first desktop); empty when it says nothing.
  struct Area {
    int x = 0, y = 0, width = 0, height = 0;
    bool Contains(const Area& a) const {
      return a.x >= x && a.y >= y && a.x + a.width <= x + width && a.y + a.height <= y + height;
    }
  };
  Area WorkArea() {
    const std::vector<uint32_t> a = Words(root_, "_NET_WORKAREA", XCB_ATOM_CARDINAL);
    if (a.size() < 4) return {};
    return {static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]),
            static_cast<int>(a[3])};
  }
  Area Screen() {
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    return {0, 0, s->width_in_pixels, s->height_in_pixels};
  }
  // The window's frame on the screen: its outermost ancestor below the root (the window
  // manager's frame, or the window itself when it has none), borders included.
  Area FrameOf(xcb_window_t w) {
    xcb_window_t top = w;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
      xcb_query_tree_reply_t* t = xcb_query_tree_reply(c_, xcb_query_tree(c_, top), nullptr);
      if (!t) return {};
      const xcb_window_t parent = t->parent;
      free(t);
      if (parent == root_ || parent == XCB_NONE) break;
      top = parent;
    }
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, top), nullptr);
    if (!g) return {};
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        c_, xcb_translate_coordinates(c_, top, root_, 0, 0), nullptr);
    Area a;
    if (at) {
      // The translation gives the inside of the border; the frame starts at its outer edge.
      a = {at->dst_x - g->border_width, at->dst_y - g->border_width, g->width + 2 * g->border_width,
           g->height + 2 * g->border_width};
    }
    free(at);
    free(g);
    return a;
  }
  // The managed windows, bottom first.
  std::vector<xcb_window_t> Stacking() {
    return Words(root_, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
  }
  // `upper` is stacked above `lower` (both managed).
  bool Above(xcb_window_t upper, xcb_window_t lower) {
    const std::vector<xcb_window_t> s = Stacking();
    const auto u = std::find(s.begin(), s.end(), upper), l = std::find(s.begin(), s.end(), lower);
    return u != s.end() && l != s.end() && u > l;
  }
  // The ICCCM state the window manager gave the window (0: none, withdrawn).
  uint32_t WmState(xcb_window_t w) {
    const std::vector<uint32_t> s = Words(w, "WM_STATE", Atom("WM_STATE"));
    return s.empty() ? 0 : s[0];
  }
  // The window is mapped (and so are its ancestors).
  bool Viewable(xcb_window_t w) {
    xcb_get_window_attributes_reply_t* r =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    const bool viewable = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    free(r);
    return viewable;
  }
  // The window's _NET_WM_STATE has `state` (e.g. "_NET_WM_STATE_SKIP_TASKBAR").
  bool HasNetState(xcb_window_t w, const char* state) {
    const std::vector<uint32_t> s = Words(w, "_NET_WM_STATE", XCB_ATOM_ATOM);
    return std::find(s.begin(), s.end(), Atom(state)) != s.end();
  }
  void Iconify(xcb_window_t w) { Ask(w, "WM_CHANGE_STATE", {kIconicState}); }
  // Asks the window manager to close the window, as its close box does.
  void Close(xcb_window_t w) { Ask(w, "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, kFromPager}); }
  // Asks the window manager to activate the window, as a click on its taskbar button does (which
  // restores a minimised window).
  void Activate(xcb_window_t w) { Ask(w, "_NET_ACTIVE_WINDOW", {kFromPager, XCB_CURRENT_TIME, 0}); }

  static xcb_window_t WindowOf(QWidget* w) { return static_cast<xcb_window_t>(w->winId()); }

 private:
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(r);
    return a;
  }
  static constexpr uint32_t kFromPager = 2;  // the source a taskbar or pager gives

  // A client message about `w` to the window manager, as the desktop conventions send them.
  void Ask(xcb_window_t w, const char* type, std::initializer_list<uint32_t> data) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = Atom(type);
    std::copy(data.begin(), data.end(), e.data.data32);
    xcb_send_event(c_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(c_);
  }
  std::vector<uint32_t> Words(xcb_window_t w, const char* property, xcb_atom_t type) {
    std::vector<uint32_t> words;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, Atom(property), type, 0, 1024), nullptr);
    if (r && r->format == 32 && r->type == type) {
      const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(r));
      words.assign(data, data + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    return words;
  }

  static constexpr int kMaxDepth = 16;  // window managers nest a frame a few levels deep

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
};

}  // namespace testsupport
