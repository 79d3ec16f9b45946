#include "curl_setup.hpp"

#include <fmt/format.h>

namespace pulsebay::netquality {

namespace {

constexpr const char* userAgent = "pulsebay-netquality/1";
// Long enough for any run: the store is parsed by the first TLS connection and kept by the multi
// handle for the others.
constexpr long trustStoreLifetimeSeconds = 3600;

}  // namespace

CurlSetup::CurlSetup(const TransferSetup& setup) : caFile_(setup.caFile) {
  for (const auto& entry : setup.resolved) {
    curl_slist* appended = curl_slist_append(resolved_, entry.c_str());
    if (appended != nullptr) resolved_ = appended;
  }
}

CurlSetup::~CurlSetup() { curl_slist_free_all(resolved_); }

void CurlSetup::apply(CURL* easy) const {
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent);
  if (resolved_ != nullptr) curl_easy_setopt(easy, CURLOPT_RESOLVE, resolved_);
  if (caFile_) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile_->c_str());
  // The bundle file alone: libcurl keeps a parsed store only for a file without a certificate
  // directory beside it, and the distribution's directory holds the same authorities as its bundle.
  curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, trustStoreLifetimeSeconds);
}

std::optional<std::string> CurlSetup::trustStoreProblem(CURLcode code) const {
  if (code != CURLE_SSL_CACERT_BADFILE) return std::nullopt;
  if (caFile_) return fmt::format("No certificate could be read from {}, given with --ca-file", *caFile_);
  // The store libcurl was built to trust; the distribution's ca-certificates package makes it.
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  const char* store = info != nullptr && info->cainfo != nullptr ? info->cainfo : "/etc/ssl/certs/ca-certificates.crt";
  return fmt::format(
      "This computer's certificate store at {} is missing or unreadable: the ca-certificates package provides it",
      store);
}

}  // namespace pulsebay::netquality
