#pragma once

#include <optional>
#include <variant>

namespace pulsebay {

// Result of the uncached DNS lookup: how long it took, none finished yet on this network, or no
// answer to the last one.
class FullLookup {
 public:
  struct Answered {
    double ms = 0;
    bool operator==(const Answered&) const = default;
  };
  struct NotYet {
    bool operator==(const NotYet&) const = default;
  };
  struct NoAnswer {
    bool operator==(const NoAnswer&) const = default;
  };

  FullLookup() : value_(NotYet{}) {}
  static FullLookup answered(double ms) { return FullLookup(Answered{ms}); }
  static FullLookup notYet() { return FullLookup(NotYet{}); }
  static FullLookup noAnswer() { return FullLookup(NoAnswer{}); }

  bool isAnswered() const { return std::holds_alternative<Answered>(value_); }
  bool isNotYet() const { return std::holds_alternative<NotYet>(value_); }
  bool isNoAnswer() const { return std::holds_alternative<NoAnswer>(value_); }
  // The lookup's milliseconds when it answered.
  std::optional<double> answeredMs() const {
    if (const auto* answer = std::get_if<Answered>(&value_)) return answer->ms;
    return std::nullopt;
  }

  const std::variant<Answered, NotYet, NoAnswer>& value() const { return value_; }

  bool operator==(const FullLookup&) const = default;

 private:
  template <class T>
  explicit FullLookup(T value) : value_(value) {}
  std::variant<Answered, NotYet, NoAnswer> value_;
};

}  // namespace pulsebay
