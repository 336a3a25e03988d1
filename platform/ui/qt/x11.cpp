/*
 * Speaks to the X server through xcb about a window's taskbar state and to try out a connection.
 * The two taskbar functions cover the two sides of mapping: before it the window's property is
 * edited directly, after it a request goes to the root window. Both borrow the toolkit's
 * connection, whereas CanOpenX opens its own and needs no application object.
 */
#include "platform/ui/qt/x11.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ui::qt {

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  // The 0 lets the server create an unknown atom, so XCB_ATOM_NONE comes back only when the
  // request fails. The reply is the caller's to free.
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  free(r);
  return a;
}

// The atoms a window's property of type ATOM holds now (none when it is not set).
std::vector<xcb_atom_t> AtomList(xcb_connection_t* c, xcb_window_t win, xcb_atom_t property) {
  std::vector<xcb_atom_t> atoms;
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, win, property, XCB_ATOM_ATOM, 0, 1024), nullptr);
  // A property that is not set answers with format 0 and no type, which leaves the list empty.
  if (r && r->format == 32 && r->type == XCB_ATOM_ATOM) {
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
    // The length is in bytes and an atom takes 4, so 8 bytes are 2 atoms.
    atoms.assign(data, data + xcb_get_property_value_length(r) / 4);
  }
  free(r);
  return atoms;
}

}  // namespace

void SkipTaskbar(QWidget* w, bool skip) {
  if (QGuiApplication::platformName() != "xcb") return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  const xcb_window_t win = static_cast<xcb_window_t>(w->winId());
  const xcb_atom_t state = Atom(c, "_NET_WM_STATE");
  const xcb_atom_t states[] = {Atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                               Atom(c, "_NET_WM_STATE_SKIP_PAGER")};
  if (state == XCB_ATOM_NONE) return;
  // The present states are read first because the write below replaces the whole property and
  // would drop them.
  std::vector<xcb_atom_t> atoms = AtomList(c, win, state);
  for (xcb_atom_t a : states) {
    if (a == XCB_ATOM_NONE) continue;
    const auto at = std::find(atoms.begin(), atoms.end(), a);
    if (skip && at == atoms.end()) atoms.push_back(a);
    if (!skip && at != atoms.end()) atoms.erase(at);
  }
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, state, XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(atoms.size()), atoms.data());
  // xcb buffers requests; without the flush this one could wait until after the window is mapped.
  xcb_flush(c);
}

void SetSkipTaskbarShown(QWidget* w, bool skip) {
  if (QGuiApplication::platformName() != "xcb") return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  constexpr uint32_t kRemove = 0, kAdd = 1, kFromApplication = 1;
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = static_cast<xcb_window_t>(w->winId());
  m.type = Atom(c, "_NET_WM_STATE");
  m.data.data32[0] = skip ? kAdd : kRemove;
  m.data.data32[1] = Atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
  m.data.data32[2] = Atom(c, "_NET_WM_STATE_SKIP_PAGER");
  m.data.data32[3] = kFromApplication;
  // Window managers listen on the root window with these two masks, so the request reaches them
  // there.
  xcb_send_event(c, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&m));
  xcb_flush(c);
}

bool CanOpenX(std::string* why) {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  // xcb_connect returns an object even when it fails, so the error check decides, and that object
  // still has to be disconnected.
  const bool ok = c && !xcb_connection_has_error(c);
  if (c) xcb_disconnect(c);
  if (!ok && why) {
    const char* d = std::getenv("DISPLAY");
    *why = std::string("cannot open the display ") + (d ? d : "(none)");
  }
  return ok;
}

}  // namespace ui::qt
