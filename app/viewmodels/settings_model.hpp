#pragma once
// What the settings page shows: the custom-server row, the helper section, the updates section and
// the version, from the controllers' properties.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/dns_selection.hpp"
#include "dns/helper_state.hpp"

namespace pulsebay::app {

// The updates section: only the reason when updates are off, else a switch, a status and a button.
struct UpdatesSectionModel {
  std::optional<std::string> offReason;
  std::string status;
  std::string buttonTitle;
  bool buttonEnabled = false;

  bool operator==(const UpdatesSectionModel&) const = default;
};

namespace SettingsModel {

// "Edit…" with a saved list, "Add…" without.
std::string_view customButtonTitle(const std::optional<std::vector<std::string>>& customServers);
// The saved list joined by ", ", or the sentence that says none is saved.
std::string customNote(const std::optional<std::vector<std::string>>& customServers);

// Saving a list switches to it only while the saved custom list is the DNS in effect (no network
// known: nothing is in effect); otherwise it is only stored.
bool saveSwitches(const std::optional<DNSSelection>& inEffect);

// The helper section shows while the helper waits for approval or failed.
bool showsHelperSection(const HelperState& helper);

UpdatesSectionModel updates(const std::optional<std::string>& offReason, const std::optional<std::string>& available,
                            bool automaticallyChecks, bool canCheck);

// "Pulsebay 1.2 (34)"; a missing or empty value reads "?".
std::string versionText(std::string_view shortVersion, std::string_view build);

// The line under the launch-at-login switch after a refused change.
std::string loginErrorText(std::string_view cause);

}  // namespace SettingsModel

}  // namespace pulsebay::app
