#pragma once
// What the panel's DNS section shows and asks for, from the DNS controller's display.

#include <optional>
#include <string>
#include <vector>

#include "dns/dns_provider.hpp"
#include "dns/dns_selection.hpp"
#include "dns/helper_state.hpp"

namespace pulsebay::app {

// The status row's left part: what is going on, decided by the first case that applies.
struct DNSStatusItem {
  enum class Kind {
    none,      // a provider or the router's DNS is in effect and nothing else is to say
    progress,  // a switch or flush runs: spinner and text
    approval,  // the helper waits for approval: a link that asks for it
    warning,   // the last error, or the helper's failure: orange text with a warning sign
    servers,   // "Custom: …" or "Other: …"
  };
  Kind kind = Kind::none;
  std::string text;

  bool operator==(const DNSStatusItem&) const = default;
};

namespace DNSSwitcher {

DNSStatusItem statusItem(const DNSSelection& selection, const HelperState& helper, bool switching, bool flushing,
                         const std::optional<std::string>& error);

// The ways to write a list of servers, longest first: "Custom: a, b, c", "Custom: a, b and 1 more",
// "Custom: a and 2 more". The view shows the first that fits; a list is never cut inside an address
// while a shorter way exists.
std::vector<std::string> serversTexts(const DNSStatusItem& item, const DNSSelection& selection);

// What the last request met while the helper awaits approval, shown under the approval link: why
// asking for the approval failed, or, after a DNS choice or flush, the request to approve first (the
// choice did nothing, and this says what to do).
std::optional<std::string> approvalFailure(const HelperState& helper, bool switching, bool flushing,
                                           const std::optional<std::string>& error);

// The flush notice shows only while nothing runs and nothing went wrong.
bool noticeVisible(const std::optional<std::string>& notice, const HelperState& helper, bool switching,
                   bool flushing, const std::optional<std::string>& error);

// The picker and both buttons take requests only while no switch or flush runs.
bool controlsEnabled(bool switching, bool flushing);

// Every error and notice of fixed wording the section can show under its status row: the helper's
// install failures and its other errors, and the notices of a flush. The section keeps the room of
// the longest, so that none moves what is below it.
struct MessageTexts {
  std::vector<std::string> warnings;
  std::vector<std::string> notices;
};
MessageTexts messageTexts();

// The picker's value: the provider or router in effect; absent for a custom or other list.
std::optional<DNSProviderID> pickerValue(const DNSSelection& selection);
// The choice a picker click asks for: the router's DNS for `router`, else that provider.
std::optional<DNSSelection> selectionForPick(std::optional<DNSProviderID> id);

// The custom editor starts from the custom list in effect, else empty.
std::vector<std::string> editorInitial(const DNSSelection& selection);

}  // namespace DNSSwitcher

}  // namespace pulsebay::app
