#pragma once
// When a hop row's detail window is open: it opens after the pointer rests on the row, follows the
// pointer out again, and stays while pinned by a click.

#include <chrono>

namespace pulsebay::app {

class HoverPin {
 public:
  // How long the pointer rests on the row before the detail opens.
  static constexpr std::chrono::milliseconds openDelay{350};

  // The pointer entered (true) or left (false). After entering, the owner waits `openDelay` and
  // then calls `waitElapsed()`; leaving cancels that wait.
  void hoverChanged(bool inside);
  // The rest after entering is over; opens the detail unless the wait was cancelled since.
  void waitElapsed();
  // A click: pins the detail open, or unpins and closes it.
  void togglePinned();
  // The detail was dismissed from outside (a click elsewhere, the panel closed).
  void dismiss();

  bool showDetail() const { return showDetail_; }
  bool pinned() const { return pinned_; }
  bool hovering() const { return hovering_; }
  // A wait for the rest is under way.
  bool waiting() const { return waiting_; }

 private:
  void setShowDetail(bool show);

  bool showDetail_ = false;
  bool pinned_ = false;
  bool hovering_ = false;
  bool waiting_ = false;
};

}  // namespace pulsebay::app
