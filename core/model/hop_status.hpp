/*
 * Defines the states of a hop and the reasons for a bad one, each with a table that pairs its
 * enumerators with their text spellings.
 */
#pragma once

#include "model/raw_value.hpp"

namespace pulsebay {

// A hop's state, also the severity of a verdict.
enum class HopStatus { healthy, degraded, down, unknown };

template <>
struct EnumNames<HopStatus> {
  // The size is written out, so a new enumerator needs a row and a larger count; a count without
  // its row would leave a trailing pair of `healthy` and an empty name.
  static constexpr std::array<std::pair<HopStatus, std::string_view>, 4> items{{
      {HopStatus::healthy, "healthy"},
      {HopStatus::degraded, "degraded"},
      {HopStatus::down, "down"},
      {HopStatus::unknown, "unknown"},
  }};
};

// Why a hop is not healthy.
enum class HealthReason { slow, losingPackets, notResponding, neverAnswered, captivePortal };

template <>
struct EnumNames<HealthReason> {
  static constexpr std::array<std::pair<HealthReason, std::string_view>, 5> items{{
      {HealthReason::slow, "slow"},
      {HealthReason::losingPackets, "losingPackets"},
      {HealthReason::notResponding, "notResponding"},
      {HealthReason::neverAnswered, "neverAnswered"},
      {HealthReason::captivePortal, "captivePortal"},
  }};
};

}  // namespace pulsebay
