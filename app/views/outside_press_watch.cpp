/*
 * Opens a second connection to the X server, checks that it can deliver raw button events, and
 * turns those events into the pressed signal. The factory returns null at the first check that
 * fails; otherwise the constructor gives the connection's file descriptor to a socket notifier, so
 * that the event loop calls readEvents when data arrives. setActive changes what the root window
 * reports and drains the queue through the same readEvents.
 */
#include "views/outside_press_watch.hpp"

#include <cstdlib>

#include <QGuiApplication>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace pulsebay::app {

namespace {

// xcb allocates replies and events with malloc, so they go back through free and not delete.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

}  // namespace

struct OutsidePressWatch::Connection {
  // xcb_connect returns an object even when it fails, and that object must be disconnected too:
  // every early return in forThisDisplay relies on this.
  ~Connection() { xcb_disconnect(xcb); }
  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = 0;
  std::uint8_t opcode = 0;  // the XInput extension's major opcode
};

OutsidePressWatch* OutsidePressWatch::forThisDisplay(QObject* parent) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto connection = std::make_unique<Connection>();
  int screenNumber = 0;
  connection->xcb = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(connection->xcb) != 0) return nullptr;
  // This reply belongs to xcb's own cache and must not be freed, hence the plain pointer and not a
  // Reply.
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection->xcb, &xcb_input_id);
  if (extension == nullptr || extension->present == 0) return nullptr;
  connection->opcode = extension->major_opcode;
  // Raw events reach every client that asks only from XInput 2.1 on, whatever grabs are active.
  const Reply<xcb_input_xi_query_version_reply_t> version(
      xcb_input_xi_query_version_reply(connection->xcb, xcb_input_xi_query_version(connection->xcb, 2, 2), nullptr));
  // No reply counts as a refusal. 2.0 is turned down; 2.1 and 2.2 pass.
  if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1)) {
    return nullptr;
  }
  // xcb_connect gave the default screen's number: 0 takes the first screen, 1 steps once. rem
  // reaches 0 when the list is shorter than that.
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection->xcb));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return nullptr;
  connection->root = screens.data->root;
  return new OutsidePressWatch(std::move(connection), parent);
}

OutsidePressWatch::OutsidePressWatch(std::unique_ptr<Connection> connection, QObject* parent)
    : QObject(parent),
      connection_(std::move(connection)),
      notifier_(new QSocketNotifier(xcb_get_file_descriptor(connection_->xcb), QSocketNotifier::Read, this)) {
  connect(notifier_, &QSocketNotifier::activated, this, &OutsidePressWatch::readEvents);
}

OutsidePressWatch::~OutsidePressWatch() = default;

void OutsidePressWatch::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  // The request reads the mask bits straight after the head, whose 1 says that one 32-bit word
  // follows. A word of 0 ends the selection.
  struct {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, active ? std::uint32_t{XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS} : 0u};
  xcb_input_xi_select_events(connection_->xcb, connection_->root, 1, &mask.head);
  // Nothing here waits for a reply, so without a flush the request could stay in xcb's buffer.
  xcb_flush(connection_->xcb);
  // Writing can pull events into xcb's queue, where the notifier no longer sees them. As active_
  // is already set, presses left over after switching off are dropped.
  readEvents();
}

void OutsidePressWatch::readEvents() {
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_->xcb)) {
    const Reply<xcb_generic_event_t> owned(event);
    // The top bit only marks an event sent by another client, so it is masked off before
    // comparing.
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC) continue;
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (generic->extension != connection_->opcode || generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS) continue;
    const auto* press = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
    // Buttons 4 to 7 are the wheel's steps: scrolling elsewhere leaves the panel open.
    if (active_ && (press->detail < 4 || press->detail > 7)) Q_EMIT pressed();
  }
  // The server went away: nothing more will come.
  if (xcb_connection_has_error(connection_->xcb) != 0) notifier_->setEnabled(false);
}

}  // namespace pulsebay::app
