#pragma once
// The privileged helper's registration with the system, and the DNS switch's view of the helper.

#include <string>
#include <variant>

#include "model/raw_value.hpp"

namespace pulsebay {

// notRegistered also stands for any state that is neither of the two others.
enum class HelperRegistration { notRegistered, requiresApproval, enabled };

template <>
struct EnumNames<HelperRegistration> {
  static constexpr std::array<std::pair<HelperRegistration, std::string_view>, 3> items{{
      {HelperRegistration::notRegistered, "notRegistered"},
      {HelperRegistration::requiresApproval, "requiresApproval"},
      {HelperRegistration::enabled, "enabled"},
  }};
};

class HelperState {
 public:
  // The last attempt failed with this sentence.
  struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  struct NotRegistered {
    bool operator==(const NotRegistered&) const = default;
  };
  // Waiting for the administrator's approval.
  struct RequiresApproval {
    bool operator==(const RequiresApproval&) const = default;
  };
  // Registered, enabled and (after an ensure) answering the protocol version.
  struct Ready {
    bool operator==(const Ready&) const = default;
  };

  HelperState() : value_(NotRegistered{}) {}
  static HelperState failed(std::string message) { return HelperState(Failed{std::move(message)}); }
  static HelperState notRegistered() { return HelperState(NotRegistered{}); }
  static HelperState requiresApproval() { return HelperState(RequiresApproval{}); }
  static HelperState ready() { return HelperState(Ready{}); }
  // notRegistered → notRegistered, requiresApproval → requiresApproval, enabled → ready.
  static HelperState from(HelperRegistration registration);

  bool isFailed() const { return std::holds_alternative<Failed>(value_); }
  bool isNotRegistered() const { return std::holds_alternative<NotRegistered>(value_); }
  bool isRequiringApproval() const { return std::holds_alternative<RequiresApproval>(value_); }
  bool isReady() const { return std::holds_alternative<Ready>(value_); }
  // The failure's sentence, or null for another case.
  const std::string* failureMessage() const;

  const std::variant<Failed, NotRegistered, RequiresApproval, Ready>& value() const { return value_; }

  bool operator==(const HelperState&) const = default;

 private:
  template <class T>
  explicit HelperState(T value) : value_(std::move(value)) {}
  std::variant<Failed, NotRegistered, RequiresApproval, Ready> value_;
};

}  // namespace pulsebay
