#pragma once
// The custom DNS editor's checks: the list a text gives and the line under the field.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pulsebay::app {

struct CustomDNSEditorModel {
  std::optional<std::vector<std::string>> parsed;  // the canonical list, absent when the text fails
  std::string message;                             // the hint, or the validator's sentence
  bool messageIsWarning = false;                   // the sentence is shown in orange

  bool operator==(const CustomDNSEditorModel&) const = default;

  // A blank text fails without a warning: the hint stays until something is typed.
  static CustomDNSEditorModel make(std::string_view text);
  // The initial list as the field shows it.
  static std::string fieldText(const std::vector<std::string>& initial);
};

}  // namespace pulsebay::app
