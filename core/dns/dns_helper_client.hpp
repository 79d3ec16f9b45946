#pragma once
// How the DNS switch reaches the privileged helper. The application's helper connection implements
// it over the helper's socket; tests give a scripted fake.
//
// Every asynchronous operation must complete within a bound of the client's own (the connection
// times out a silent helper). An operation that ends by throwing counts as the helper not answering.

#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "dns/helper_state.hpp"

namespace pulsebay {

class DNSHelperClient {
 public:
  virtual ~DNSHelperClient() = default;

  // The helper's registration, read afresh on every call (a quick local read; an unreadable state
  // reads as notRegistered).
  virtual HelperRegistration registration() = 0;
  // Installs and enables the helper, which may ask for the administrator's approval. Absent on
  // success, otherwise the description of the failure.
  virtual asio::awaitable<std::optional<std::string>> registerHelper() = 0;
  // Stops the helper. Absent on success, otherwise the description of the failure.
  virtual asio::awaitable<std::optional<std::string>> unregister() = 0;
  // The helper's protocol version, or absent when it can't be reached.
  virtual asio::awaitable<std::optional<std::string>> version() = 0;
  // Absent on success, otherwise the sentence to show (the helper's, or the connection's own).
  virtual asio::awaitable<std::optional<std::string>> setDNS(std::vector<std::string> servers) = 0;
  virtual asio::awaitable<std::optional<std::string>> flushCache() = 0;
};

}  // namespace pulsebay
