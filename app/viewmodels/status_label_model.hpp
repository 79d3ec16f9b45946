#pragma once
// What the tray item shows for the latest snapshot: one dot per status of the summary (router, DNS,
// internet), the summary's short text beside them, and one sentence that names each of those hops
// with its state for screen readers and the tooltip. Plain values; the drawing is the view's.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/engine_snapshot.hpp"
#include "model/hop_healths.hpp"
#include "model/menu_bar_summary.hpp"

namespace pulsebay::app {

// One dot of the tray's square picture, in pixels from its top left: the dot's box, a square.
struct DotBox {
  double x = 0;
  double y = 0;
  double size = 0;
  bool operator==(const DotBox&) const = default;
};

// The dots of a `side` × `side` picture: side by side and centred, each as large as the square
// allows with a gap of about a sixteenth of the side (at least a pixel) between two; the size has the
// side's parity, so a dot sits on whole pixels. Hosts fit any icon into a square, so a wider picture
// would be squeezed into ovals. None for no dots.
std::vector<DotBox> trayDots(std::size_t count, int side);

// "healthy", "losing packets", "slow", "not responding", "hasn't answered", "not checked yet": the
// state of a hop whose dot has `status`, with the reason of its health when it has one.
std::string_view hopStatePhrase(HopStatus status, std::optional<HealthReason> reason);

// The hop's name, a space and its state phrase ("DNS losing packets"). Only the reason is read from
// `hops`; a hop missing there has none. Behind a sign-in page (`signInNeeded`) an orange internet
// dot reads "needs sign-in": the portal, not slowness, is what holds it back.
std::string hopPhrase(HopID hop, HopStatus status, const HopHealths& hops, bool signInNeeded = false);

struct StatusLabelModel {
  std::vector<HopStatus> dots;      // three unknown ones before the first snapshot
  std::optional<std::string> text;  // shown verbatim beside the dots
  std::string sentence;             // "Pulsebay: Router healthy, DNS slow, Internet healthy"
  std::string headline;             // the panel's verdict, the tooltip's title

  // Before the first snapshot both are absent/empty.
  static StatusLabelModel make(const std::optional<MenuBarSummary>& summary, const HopHealths& hops);
  // Everything the tray shows, from one snapshot (none: before the first), so that the dots, the
  // text, the tooltip and the panel's headline never disagree. With the link down the sentence is
  // "Pulsebay: No network", as the text beside the dots says.
  static StatusLabelModel fromSnapshot(const std::optional<EngineSnapshot>& snapshot);
  // The sentence for any list of dots: the router, DNS and internet hops are paired with the dots
  // in order, as many as the shorter list holds.
  static std::string spokenSentence(const std::vector<HopStatus>& dots, const HopHealths& hops,
                                    bool signInNeeded = false);

  bool operator==(const StatusLabelModel&) const = default;
};

}  // namespace pulsebay::app
