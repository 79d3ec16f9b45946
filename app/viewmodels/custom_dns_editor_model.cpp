/*
 * Turns the text typed as a custom DNS list into a parsed list or a line of feedback, and a stored
 * list back into field text.
 */
#include "viewmodels/custom_dns_editor_model.hpp"

#include <fmt/format.h>

#include "dns/server_list_validator.hpp"
#include "viewmodels/section_texts.hpp"

namespace pulsebay::app {

CustomDNSEditorModel CustomDNSEditorModel::make(std::string_view text) {
  CustomDNSEditorModel model;
  model.message = texts::editorHint;
  try {
    model.parsed = ServerListValidator::validate(text);
  } catch (const ServerListError& error) {
    const auto first = text.find_first_not_of(" \t");
    // Only spaces and tabs count as blank, so a rejected text holding just a line break does warn.
    if (first != std::string_view::npos) {
      model.message = error.message();
      model.messageIsWarning = true;
    }
  }
  return model;
}

std::string CustomDNSEditorModel::fieldText(const std::vector<std::string>& initial) {
  return fmt::format("{}", fmt::join(initial, ", "));
}

}  // namespace pulsebay::app
