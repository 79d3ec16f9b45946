#include "engine/captive_portal_check.hpp"

#include "engine/blocking_work.hpp"

namespace pulsebay {

asio::awaitable<CaptiveResult> CaptivePortalCheck::check(std::chrono::steady_clock::duration timeout) const {
  auto fetch = [url = url, timeout] {
    WebFetchOptions options;
    options.bypassCaches = true;
    // The decision needs only the start of the page; a large sign-in page must not look unreachable.
    options.keepStartOfLongBody = true;
    return fetchBlocking(url, timeout, options);
  };
  const std::optional<WebResponse> response = co_await onWorker(worker, std::move(fetch));
  co_return decide(response);
}

CaptiveResult CaptivePortalCheck::decide(const std::optional<WebResponse>& response) {
  if (!response) return CaptiveResult::unreachable;
  if (response->status == 200) {
    // "Success" is plain ASCII: the bytes can be searched as they came.
    return response->body.find("Success") != std::string::npos ? CaptiveResult::open : CaptiveResult::captive;
  }
  if (response->status >= 300 && response->status <= 399) return CaptiveResult::captive;
  return CaptiveResult::unreachable;
}

}  // namespace pulsebay
