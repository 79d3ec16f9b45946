/*
 * Fetches a trace page over HTTP and reads the caller's address and location from it. The blocking
 * transfer runs on the worker executor, and the awaiting coroutine then decodes and parses the
 * body. Parsing works on views into that text and copies out only what goes into the answer.
 */
#include "engine/public_ip.hpp"

#include <arpa/inet.h>

#include <map>

#include "engine/blocking_work.hpp"
#include "engine/split_once.hpp"
#include "model/address_text.hpp"
#include "model/utf8_text.hpp"
#include "engine/web_fetch.hpp"
#include "model/lines.hpp"
#include "model/plain_text.hpp"

namespace pulsebay {

bool isIPAddress(std::string_view text) {
  return addressBytes(AF_INET, text).has_value() || addressBytes(AF_INET6, text).has_value();
}

asio::awaitable<std::optional<PublicIP::Answer>> PublicIP::fetch(std::chrono::steady_clock::duration timeout) const {
  // The lambda owns copies of the settings, so the worker thread doesn't read this object during
  // the transfer.
  auto fetch = [endpoint = endpoint, trustStoreFile = trustStoreFile, timeout] {
    WebFetchOptions options;
    options.trustStoreFile = trustStoreFile;
    return fetchBlocking(endpoint, timeout, options);
  };
  const std::optional<WebResponse> response = co_await onWorker(worker, std::move(fetch));
  if (!response || response->status != 200) co_return std::nullopt;
  co_return parseTrace(utf8Lossy(response->body));
}

std::optional<PublicIP::Answer> PublicIP::parseTrace(std::string_view body) {
  std::map<std::string_view, std::string_view> entries;
  for (const std::string_view line : lines(body)) {
    const SplitPieces pieces = splitOnce(line, '=');
    // Lines without a separator are skipped, and when a key repeats the last value wins.
    if (pieces.second) entries[trimmed(pieces.first)] = *pieces.second;
  }
  const auto ip = entries.find("ip");
  if (ip == entries.end()) return std::nullopt;
  const std::string_view address = trimmed(ip->second);
  // A bad address voids the whole answer, whereas a missing location only leaves loc absent.
  if (!isIPAddress(address)) return std::nullopt;
  Answer answer{std::string(address), std::nullopt};
  // The location is text from outside, shown and copied: made plain, and absent when nothing is left.
  if (const auto loc = entries.find("loc"); loc != entries.end()) {
    if (std::string plain = plainText(trimmed(loc->second)); !plain.empty()) answer.loc = std::move(plain);
  }
  return answer;
}

}  // namespace pulsebay
