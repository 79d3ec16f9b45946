/*
 * Turns the controllers' state into the settings page's texts and flags, keeping nothing between
 * calls. The order of tests matters in updates: a reason for being off ends it at once, then an
 * available version decides the status and button, and the automatic switch picks the wording only
 * when neither applies.
 */
#include "viewmodels/settings_model.hpp"

#include <fmt/format.h>

#include "viewmodels/section_texts.hpp"

namespace pulsebay::app::SettingsModel {

std::string_view customButtonTitle(const std::optional<std::vector<std::string>>& customServers) {
  return customServers ? texts::editCustom : texts::addCustom;
}

std::string customNote(const std::optional<std::vector<std::string>>& customServers) {
  // Absence decides, not emptiness: a list that is present but empty joins to an empty string.
  if (!customServers) return std::string(texts::noCustomSaved);
  return fmt::format("{}", fmt::join(*customServers, ", "));
}

bool saveSwitches(const std::optional<DNSSelection>& inEffect) {
  return inEffect && std::holds_alternative<DNSSelection::Custom>(inEffect->value());
}

bool showsHelperSection(const HelperState& helper) { return helper.isRequiringApproval() || helper.isFailed(); }

UpdatesSectionModel updates(const std::optional<std::string>& offReason, const std::optional<std::string>& available,
                            bool automaticallyChecks, bool canCheck) {
  UpdatesSectionModel model;
  if (offReason) {
    model.offReason = offReason;
    // The status and title stay empty and the button disabled, whatever canCheck says.
    return model;
  }
  if (available) {
    model.status = fmt::format("Pulsebay {} is available.", *available);
    model.buttonTitle = texts::showUpdate;
  } else {
    model.status = automaticallyChecks ? texts::checksDaily : texts::checksOnRequest;
    model.buttonTitle = texts::checkNow;
  }
  // Applies to both buttons, so "Show Update" is disabled too while canCheck is false.
  model.buttonEnabled = canCheck;
  return model;
}

std::string versionText(std::string_view shortVersion, std::string_view build) {
  // Each value falls back by itself: version "1.2" with an empty build reads "Pulsebay 1.2 (?)".
  const auto orUnknown = [](std::string_view value) { return value.empty() ? std::string_view("?") : value; };
  return fmt::format("Pulsebay {} ({})", orUnknown(shortVersion), orUnknown(build));
}

std::string loginErrorText(std::string_view cause) { return fmt::format("{}{}", texts::notAllowedPrefix, cause); }

}  // namespace pulsebay::app::SettingsModel
