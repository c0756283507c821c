#pragma once
// Finds an X window by its name, searching the whole tree of windows; shared
// by the tool that closes a headless run and the program's tests. The walk
// goes through a connection of its own with xcb, whose replies are plain
// memory that a leak check sees through: the sanitizer entry for the window
// libraries' XQueryTree (tests/support/vuSanitizerSuppressions.h) can never
// hide a leak of this walk. Windows of other programs may go away during the
// walk: their errors are dropped with the replies that did not come.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace vuXWindowFinderDetail {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

inline uint32_t Find(xcb_connection_t* connection, xcb_window_t window, const std::string& name) {
  ReplyPtr<xcb_get_property_reply_t> title(xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
      nullptr));
  if (title && title->format == 8) {
    const char* text = static_cast<const char*>(xcb_get_property_value(title.get()));
    const int length = xcb_get_property_value_length(title.get());
    if (name == std::string(text, static_cast<size_t>(length))) return window;
  }
  ReplyPtr<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
  if (!tree) return 0;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  for (int i = 0; i < count; ++i)
    if (const uint32_t found = Find(connection, children[i], name)) return found;
  return 0;
}

}  // namespace vuXWindowFinderDetail

/// The window of that name on the display DISPLAY names; 0 when there is none
/// or the display cannot be reached.
inline uint32_t FindXWindowByName(const std::string& name) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  uint32_t result = 0;
  if (!xcb_connection_has_error(connection)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen) result = vuXWindowFinderDetail::Find(connection, screen->root, name);
  }
  xcb_disconnect(connection);
  return result;
}
