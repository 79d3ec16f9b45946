#pragma once

#include <optional>

#include "model/date.hpp"
#include "model/hop_id.hpp"

namespace pulsebay {

enum class SampleTag { normal, speedTest };

template <>
struct EnumNames<SampleTag> {
  static constexpr std::array<std::pair<SampleTag, std::string_view>, 2> items{{
      {SampleTag::normal, "normal"},
      {SampleTag::speedTest, "speedTest"},
  }};
};

// Absent for a hop's default probe; `tcp` when the router answered a TCP connect instead of an echo.
enum class ProbeMethod { tcp };

template <>
struct EnumNames<ProbeMethod> {
  static constexpr std::array<std::pair<ProbeMethod, std::string_view>, 1> items{{{ProbeMethod::tcp, "tcp"}}};
};

// One probe result; an absent latency is a lost probe.
struct Sample {
  HopID hop = HopID::link;
  Date time{};
  std::optional<double> latencyMs;
  SampleTag tag = SampleTag::normal;
  std::optional<ProbeMethod> method;

  bool isLost() const { return !latencyMs.has_value(); }
  bool operator==(const Sample&) const = default;
};

}  // namespace pulsebay
