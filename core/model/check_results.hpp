/*
 * Gives each of three check outcomes a fixed text: an enum holds the values, and its EnumNames
 * specialization pairs them with their strings. The tables must be kept in step by hand. A fourth
 * row needs the array size raised as well, while a new enumerator left without a row still
 * compiles and simply has no text here.
 */
#pragma once
// Results of the occasional checks: captive portal, TLS interception, DNS rewriting.

#include "model/raw_value.hpp"

namespace pulsebay {

enum class CaptiveResult { open, captive, unreachable };

template <>
struct EnumNames<CaptiveResult> {
  static constexpr std::array<std::pair<CaptiveResult, std::string_view>, 3> items{{
      {CaptiveResult::open, "open"},
      {CaptiveResult::captive, "captive"},
      {CaptiveResult::unreachable, "unreachable"},
  }};
};

enum class InterceptionResult { clear, intercepted, unknown };

template <>
struct EnumNames<InterceptionResult> {
  static constexpr std::array<std::pair<InterceptionResult, std::string_view>, 3> items{{
      {InterceptionResult::clear, "clear"},
      {InterceptionResult::intercepted, "intercepted"},
      {InterceptionResult::unknown, "unknown"},
  }};
};

enum class DNSRewriteResult { untouched, rewritten, unknown };

template <>
struct EnumNames<DNSRewriteResult> {
  static constexpr std::array<std::pair<DNSRewriteResult, std::string_view>, 3> items{{
      {DNSRewriteResult::untouched, "untouched"},
      {DNSRewriteResult::rewritten, "rewritten"},
      {DNSRewriteResult::unknown, "unknown"},
  }};
};

}  // namespace pulsebay
