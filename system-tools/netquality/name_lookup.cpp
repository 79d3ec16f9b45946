/*
 * Turns the hosts of a list of URLs into libcurl resolve entries and gives up at a deadline,
 * although getaddrinfo itself can't be stopped. The URLs are first reduced to distinct host and
 * port pairs that need a lookup; these are then resolved one after another, each on a detached
 * thread that shares only a Lookup with the caller. The first pair that fails ends the whole call
 * with its sentence.
 */
#include "name_lookup.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <curl/curl.h>
#include <fmt/format.h>

#include "platform/name_lookup_files.hpp"

namespace pulsebay::netquality {

namespace {

struct HostPort {
  std::string host;
  std::string port;
  bool operator==(const HostPort&) const = default;
};

// Absent when libcurl can't parse the URL. CURLU_DEFAULT_PORT fills in the scheme's port, so an
// https URL that names none gives 443 rather than an error.
std::optional<HostPort> hostOf(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return std::nullopt;
  std::optional<HostPort> result;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    result = HostPort{host, port};
  }
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(parsed);
  return result;
}

bool isAddress(const std::string& host) {
  if (host.starts_with('[')) return true;  // an IPv6 address in brackets
  in_addr v4{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

// One lookup on a thread of its own; the caller waits for it until its deadline and may leave.
struct Lookup {
  // Guards `finished`, `addresses` and `failure`, which run() fills in together under one lock.
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::vector<std::string> addresses;
  std::string failure;
};

// Builds the result in locals and takes the lock only to hand it over: a caller whose deadline
// passes during getaddrinfo needs the mutex to wake up and leave.
void run(const std::shared_ptr<Lookup>& lookup, const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int code = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  std::vector<std::string> addresses;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    std::string address;
    if (entry->ai_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr, text, sizeof text);
      address = text;
    } else if (entry->ai_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr, text, sizeof text);
      address = fmt::format("[{}]", text);
    }
    if (!address.empty() && std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
      addresses.push_back(std::move(address));
    }
  }
  if (found != nullptr) freeaddrinfo(found);
  const std::lock_guard lock(lookup->mutex);
  lookup->addresses = std::move(addresses);
  if (code != 0) lookup->failure = gai_strerror(code);
  lookup->finished = true;
  lookup->done.notify_all();
}

}  // namespace

std::variant<std::vector<std::string>, std::string> lookUpHosts(const std::vector<std::string>& urls,
                                                                std::chrono::steady_clock::time_point deadline) {
  std::vector<HostPort> wanted;
  for (const auto& url : urls) {
    const auto target = hostOf(url);
    if (!target || isAddress(target->host)) continue;
    // The port counts too: three URLs on one host at port 443 give one entry, a second port gives
    // another.
    if (std::find(wanted.begin(), wanted.end(), *target) == wanted.end()) wanted.push_back(*target);
  }
  std::vector<std::string> entries;
  if (!wanted.empty()) {
    if (const auto problem = NameLookupFiles::problem()) {
      return fmt::format("couldn't look up {}: {}", wanted.front().host, *problem);
    }
  }
  for (const auto& target : wanted) {
    // Shared ownership keeps this alive for a detached thread that ends after the caller left; the
    // host is captured by value for the same reason.
    auto lookup = std::make_shared<Lookup>();
    try {
      std::thread([lookup, host = target.host] { run(lookup, host); }).detach();
    } catch (const std::system_error&) {
      return fmt::format("couldn't look up {}: no thread to do it on", target.host);
    }
    std::unique_lock lock(lookup->mutex);
    // The predicate also covers a thread that finished before the wait began. All names share the
    // deadline, so a slow one leaves less time for the next.
    if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; })) {
      return fmt::format("couldn't look up {}: the DNS server did not answer in time", target.host);
    }
    if (lookup->addresses.empty()) {
      return fmt::format("couldn't look up {}: {}", target.host,
                         lookup->failure.empty() ? std::string("no address") : lookup->failure);
    }
    std::string entry = target.host + ":" + target.port + ":";
    for (std::size_t i = 0; i < lookup->addresses.size(); ++i) entry += (i == 0 ? "" : ",") + lookup->addresses[i];
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace pulsebay::netquality
