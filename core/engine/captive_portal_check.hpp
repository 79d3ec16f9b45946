#pragma once
// Whether the network lets a plain-HTTP page through (`open`), puts a sign-in page or redirect in
// its place (`captive`), or does not answer (`unreachable`).

#include <chrono>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "engine/web_fetch.hpp"
#include "model/check_results.hpp"

namespace pulsebay {

struct CaptivePortalCheck {
  // A page that answers 200 with "Success" in its body when nothing is in the way.
  std::string url = "http://captive.apple.com/hotspot-detect.html";
  // Where the blocking transfer runs.
  asio::any_io_executor worker;

  asio::awaitable<CaptiveResult> check(std::chrono::steady_clock::duration timeout) const;

  // Redirects are not followed: a 3xx is the portal's sign-in redirect.
  static CaptiveResult decide(const std::optional<WebResponse>& response);
};

}  // namespace pulsebay
