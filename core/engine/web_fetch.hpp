#pragma once
// One blocking HTTP(S) GET with libcurl: no redirects followed, no cookies or cache kept, peers
// verified against the system's trust store (or a given one), and the body read to a limit.

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace pulsebay {

struct WebResponse {
  long status = 0;
  std::string body;
  bool operator==(const WebResponse&) const = default;
};

struct WebFetchOptions {
  // A PEM file of trusted certificates in place of the system's store (test networks).
  std::optional<std::string> trustStoreFile;
  // Ask caches on the way for a fresh copy.
  bool bypassCaches = false;
  // Bodies from outside are read to this many bytes; a longer one fails the fetch, unless
  // `keepStartOfLongBody` is set: then reading stops there and the response holds the status and
  // the body's first `bodyLimit` bytes (for callers that only look at the start of a page).
  std::size_t bodyLimit = 64 * 1024;
  bool keepStartOfLongBody = false;
};

// Absent on any transport or TLS failure, at the time limit, and for a body over the limit unless
// its start is kept.
std::optional<WebResponse> fetchBlocking(const std::string& url, std::chrono::steady_clock::duration timeout,
                                         const WebFetchOptions& options);

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// A handle for `url` with what every check shares: no signals, the time limit (at least 1 ms), only
// the given protocols ("http,https"), and the peer and its host name verified against the system's
// trust store or `trustStoreFile`. Empty when libcurl can't make one, and when the URL's host is a
// name and the files a name lookup reads are not safe to read (NameLookupFiles::problem).
CurlHandle verifiedHandle(const std::string& url, std::chrono::steady_clock::duration timeout, const char* protocols,
                          const std::optional<std::string>& trustStoreFile);

}  // namespace pulsebay
