#pragma once
// What the tray item shows for the latest snapshot: one dot per status of the summary (router, DNS,
// internet), the summary's short text beside them, and one sentence that names each of those hops
// with its state for screen readers and the tooltip. Plain values; the drawing is the view's.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/hop_healths.hpp"
#include "model/menu_bar_summary.hpp"

namespace pulsebay::app {

// One dot of the image, in logical pixels with the origin at the top left (the image is one row, so
// flipping makes no difference).
struct DotRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const DotRect&) const = default;
};

struct DotsGeometry {
  int width = 0;   // 7 per dot and 3 between two
  int height = 7;
  std::vector<DotRect> dots;
  bool operator==(const DotsGeometry&) const = default;
};

// The image's size and the dot rectangles for `count` dots.
DotsGeometry dotsGeometry(std::size_t count);

// "healthy", "losing packets", "slow", "not responding", "hasn't answered", "not checked yet": the
// state of a hop whose dot has `status`, with the reason of its health when it has one.
std::string_view hopStatePhrase(HopStatus status, std::optional<HealthReason> reason);

// The hop's name, a space and its state phrase ("DNS losing packets"). Only the reason is read from
// `hops`; a hop missing there has none.
std::string hopPhrase(HopID hop, HopStatus status, const HopHealths& hops);

struct StatusLabelModel {
  std::vector<HopStatus> dots;      // three unknown ones before the first snapshot
  std::optional<std::string> text;  // shown verbatim beside the dots
  std::string sentence;             // "Pulsebay: Router healthy, DNS slow, Internet healthy"

  // Before the first snapshot both are absent/empty.
  static StatusLabelModel make(const std::optional<MenuBarSummary>& summary, const HopHealths& hops);
  // The sentence for any list of dots: the router, DNS and internet hops are paired with the dots
  // in order, as many as the shorter list holds.
  static std::string spokenSentence(const std::vector<HopStatus>& dots, const HopHealths& hops);

  bool operator==(const StatusLabelModel&) const = default;
};

}  // namespace pulsebay::app
