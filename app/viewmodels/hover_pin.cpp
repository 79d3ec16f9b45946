#include "viewmodels/hover_pin.hpp"

namespace pulsebay::app {

void HoverPin::setShowDetail(bool show) {
  showDetail_ = show;
  // A closed detail is never pinned, however it was closed.
  if (!show) pinned_ = false;
}

void HoverPin::hoverChanged(bool inside) {
  hovering_ = inside;
  waiting_ = inside;
  if (!inside && !pinned_) setShowDetail(false);
}

void HoverPin::waitElapsed() {
  if (!waiting_) return;
  waiting_ = false;
  setShowDetail(true);
}

void HoverPin::togglePinned() {
  pinned_ = !pinned_;
  setShowDetail(pinned_);
}

void HoverPin::dismiss() { setShowDetail(false); }

}  // namespace pulsebay::app
