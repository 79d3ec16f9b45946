#include "engine/web_fetch.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/name_lookup_files.hpp"

namespace pulsebay {

namespace {

struct Body {
  std::string text;
  std::size_t limit = 0;
  bool keepStart = false;
  bool overflowed = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t length = size * count;
  if (body->text.size() + length > body->limit) {
    if (body->keepStart) body->text.append(data, body->limit - body->text.size());
    body->overflowed = true;
    return 0;  // ends the transfer with a write error
  }
  body->text.append(data, length);
  return length;
}

// Whether reaching `url` takes a name lookup: its host is not an address.
bool needsLookup(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return true;
  char* host = nullptr;
  bool name = true;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    in_addr v4{};
    name = !(host[0] == '[' || inet_pton(AF_INET, host, &v4) == 1);  // IPv6 addresses come in brackets
  }
  curl_free(host);
  curl_url_cleanup(parsed);
  return name;
}

long timeoutMilliseconds(std::chrono::steady_clock::duration timeout) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  return ms < 1 ? 1 : static_cast<long>(ms);
}

}  // namespace

CurlHandle verifiedHandle(const std::string& url, std::chrono::steady_clock::duration timeout, const char* protocols,
                          const std::optional<std::string>& trustStoreFile) {
  // libcurl's one-time global set-up, done before the first handle is made.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (needsLookup(url) && NameLookupFiles::problem()) return CurlHandle(nullptr, &curl_easy_cleanup);
  CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return curl;
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // A lookup still running at the time limit is left to end on its own thread: otherwise the
  // transfer would wait for it, for good when it hangs.
  curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMilliseconds(timeout));
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (trustStoreFile) curl_easy_setopt(handle, CURLOPT_CAINFO, trustStoreFile->c_str());
  return curl;
}

std::optional<WebResponse> fetchBlocking(const std::string& url, std::chrono::steady_clock::duration timeout,
                                         const WebFetchOptions& options) {
  const CurlHandle curl = verifiedHandle(url, timeout, "http,https", options.trustStoreFile);
  if (!curl) return std::nullopt;
  curl_slist* headers = nullptr;
  if (options.bypassCaches) {
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
  }
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, &curl_slist_free_all);
  Body body{{}, options.bodyLimit, options.keepStartOfLongBody, false};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  if (headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  const CURLcode result = curl_easy_perform(handle);
  // Stopping at the limit shows as a write error; the status line and headers came before it.
  const bool stoppedAtLimit = body.overflowed && result == CURLE_WRITE_ERROR;
  if (body.overflowed ? !(stoppedAtLimit && body.keepStart) : result != CURLE_OK) return std::nullopt;
  long status = 0;
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0) return std::nullopt;
  return WebResponse{status, std::move(body.text)};
}

}  // namespace pulsebay
