/*
 * Reduces the DNS selection, the helper's state, the two busy flags and the last error to what a
 * status row, a picker and an editor show. The functions keep no state of their own, so a caller
 * passes the same inputs to each and gets answers that fit together. statusItem picks one item by
 * priority; serversTexts then shortens that item, and approvalFailure hands out the error that an
 * approval item hides. pickerValue and selectionForPick translate between a selection and a picker
 * entry in both directions.
 */
#include "viewmodels/dns_switcher_model.hpp"

#include <fmt/format.h>

#include <cerrno>

#include "dns/dns_flush.hpp"
#include "dns/dns_switch.hpp"
#include "platform/systemd_helper_registration.hpp"
#include "viewmodels/section_texts.hpp"

namespace pulsebay::app::DNSSwitcher {

namespace {

std::string joined(std::string_view prefix, const std::vector<std::string>& servers) {
  return fmt::format("{}{}", prefix, fmt::join(servers, ", "));
}

}  // namespace

DNSStatusItem statusItem(const DNSSelection& selection, const HelperState& helper, bool switching, bool flushing,
                         const std::optional<std::string>& error) {
  using Kind = DNSStatusItem::Kind;
  // The order of these tests is the priority. Running work hides old errors, and the flush wording
  // wins if both flags are set.
  if (switching || flushing) return {Kind::progress, std::string(flushing ? texts::flushing : texts::switching)};
  // Approval outranks the error, which approvalFailure returns for this case instead.
  if (helper.isRequiringApproval()) return {Kind::approval, std::string(texts::approveHelper)};
  if (error) return {Kind::warning, *error};
  if (const std::string* failure = helper.failureMessage()) return {Kind::warning, *failure};
  if (const auto* custom = std::get_if<DNSSelection::Custom>(&selection.value())) {
    return {Kind::servers, joined(texts::customPrefix, custom->servers)};
  }
  if (const auto* other = std::get_if<DNSSelection::Other>(&selection.value())) {
    return {Kind::servers, joined(texts::otherPrefix, other->servers)};
  }
  return {};
}

std::vector<std::string> serversTexts(const DNSStatusItem& item, const DNSSelection& selection) {
  if (item.kind != DNSStatusItem::Kind::servers) return {};
  const auto* custom = std::get_if<DNSSelection::Custom>(&selection.value());
  const auto* other = std::get_if<DNSSelection::Other>(&selection.value());
  // A servers item comes only from a custom or other selection, so one of the two pointers is set
  // here, provided the item was made from this same selection.
  const std::vector<std::string>& servers = custom ? custom->servers : other->servers;
  const std::string_view prefix = custom ? texts::customPrefix : texts::otherPrefix;
  std::vector<std::string> ways{item.text};
  // Counts down from one server fewer than the full list. Three servers give "a, b and 1 more",
  // then "a and 2 more". For an empty list size() - 1 wraps to a huge value, which the second test
  // rejects, so only the item's own text is returned.
  for (std::size_t shown = servers.size() - 1; shown >= 1 && shown < servers.size(); --shown) {
    const std::vector<std::string> first(servers.begin(), servers.begin() + static_cast<std::ptrdiff_t>(shown));
    ways.push_back(fmt::format("{}{} and {} more", prefix, fmt::join(first, ", "), servers.size() - shown));
  }
  return ways;
}

std::optional<std::string> approvalFailure(const HelperState& helper, bool switching, bool flushing,
                                           const std::optional<std::string>& error) {
  if (switching || flushing || !helper.isRequiringApproval()) return std::nullopt;
  return error;
}

bool noticeVisible(const std::optional<std::string>& notice, const HelperState& helper, bool switching,
                   bool flushing, const std::optional<std::string>& error) {
  return notice && !switching && !flushing && !error && !helper.isFailed();
}

bool controlsEnabled(bool switching, bool flushing) { return !switching && !flushing; }

MessageTexts messageTexts() {
  MessageTexts texts;
  texts.warnings = {std::string(DNSSwitch::approvalMessage), std::string(DNSSwitch::notAnsweringMessage)};
  // One cause of each kind the registration tells apart (systemd's own words aside).
  const std::pair<std::string_view, int> causes[] = {
      {"", -ETIMEDOUT},
      {"", -EACCES},
      {"", -ECONNREFUSED},
      {"org.freedesktop.systemd1.NoSuchUnit", 0},
      {"org.freedesktop.DBus.Error.AccessDenied", 0},
      {"org.freedesktop.DBus.Error.NoReply", 0},
      {"org.freedesktop.DBus.Error.ServiceUnknown", 0},
  };
  // Adds one warning per cause, which makes nine with the two fixed ones above.
  for (const auto& [name, result] : causes) {
    texts.warnings.push_back(std::string(DNSSwitch::installFailurePrefix) +
                             SystemdHelperRegistration::failureText(name, {}, result));
  }
  texts.notices.push_back(DNSFlush::message(std::nullopt));
  // Together with the notice for no verdict, these two severities give three notices.
  for (const HopStatus severity : {HopStatus::degraded, HopStatus::down}) {
    Verdict verdict;
    verdict.focus = HopID::dns;
    verdict.severity = severity;
    texts.notices.push_back(DNSFlush::message(verdict));
  }
  return texts;
}

std::optional<DNSProviderID> pickerValue(const DNSSelection& selection) {
  if (const auto* provider = std::get_if<DNSSelection::Provider>(&selection.value())) return provider->id;
  if (std::holds_alternative<DNSSelection::Router>(selection.value())) return DNSProviderID::router;
  // Custom and other lists have no picker entry.
  return std::nullopt;
}

std::optional<DNSSelection> selectionForPick(std::optional<DNSProviderID> id) {
  if (!id) return std::nullopt;
  // The router is a separate alternative of the selection, not a provider, so it needs its own
  // branch to match pickerValue.
  if (*id == DNSProviderID::router) return DNSSelection::router();
  return DNSSelection::provider(*id);
}

std::vector<std::string> editorInitial(const DNSSelection& selection) {
  // A list of the other kind is deliberately not carried over; the editor then starts empty.
  if (const auto* custom = std::get_if<DNSSelection::Custom>(&selection.value())) return custom->servers;
  return {};
}

}  // namespace pulsebay::app::DNSSwitcher
