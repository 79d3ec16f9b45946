#pragma once
// What every transfer of a run shares: the addresses looked up before the run (libcurl then looks up
// nothing itself, so nothing can outlast the run's limit) and the trusted certificate authorities,
// parsed once per run and shared by all its connections.

#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

namespace pulsebay::netquality {

struct TransferSetup {
  std::optional<std::string> caFile;  // trusted instead of the system's authorities
  std::vector<std::string> resolved;  // CURLOPT_RESOLVE entries

  bool operator==(const TransferSetup&) const = default;
};

class CurlSetup {
 public:
  explicit CurlSetup(const TransferSetup& setup);
  ~CurlSetup();
  CurlSetup(const CurlSetup&) = delete;
  CurlSetup& operator=(const CurlSetup&) = delete;

  // The options every transfer takes (URL schemes, no signals, the user agent, addresses, trust).
  void apply(CURL* easy) const;

  // For a transfer that ended with `code` because the trusted authorities could not be read (the
  // file is missing, unreadable or holds no certificate): one sentence that says so as this
  // computer's problem, naming the file. Absent for every other ending.
  std::optional<std::string> trustStoreProblem(CURLcode code) const;

 private:
  std::optional<std::string> caFile_;
  curl_slist* resolved_ = nullptr;
};

}  // namespace pulsebay::netquality
