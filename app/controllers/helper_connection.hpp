#pragma once
// The application's way to the privileged helper: registration through systemd (read anew on every
// call; installing may open the administrator's approval prompt, so it runs on a worker thread) and
// requests over the helper's socket. Each request completes exactly once: with the helper's reply,
// with the connection's own sentence when the helper can't be reached, or at its deadline, which
// also closes the connection so the helper sees us go. A dropped connection is reopened by the next
// request. Its operations run on the executor it is given (the main thread's in the application).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

#include "dns/dns_helper_client.hpp"
#include "platform/helper_channel.hpp"
#include "platform/systemd_helper_registration.hpp"

namespace pulsebay::app {

// The helper's registration with the system. Blocking calls; `registerHelper` and `unregister` may
// wait for the administrator, and are only ever called on a worker thread.
class HelperRegistrar {
 public:
  virtual ~HelperRegistrar() = default;
  virtual HelperRegistration registration() = 0;
  // Absent on success, otherwise the description of the failure.
  virtual std::optional<std::string> registerHelper() = 0;
  virtual std::optional<std::string> unregister() = 0;
};

// The registrar of an installed system: the helper's systemd units.
class SystemdHelperRegistrar : public HelperRegistrar {
 public:
  explicit SystemdHelperRegistrar(SystemdHelperRegistration registration = SystemdHelperRegistration())
      : registration_(std::move(registration)) {}
  HelperRegistration registration() override { return registration_.registration(); }
  std::optional<std::string> registerHelper() override { return registration_.registerHelper(); }
  std::optional<std::string> unregister() override { return registration_.unregister(); }

 private:
  SystemdHelperRegistration registration_;
};

class HelperConnection : public DNSHelperClient {
 public:
  static constexpr const char* unreachablePrefix = HelperChannel::unreachablePrefix;

  HelperConnection(asio::any_io_executor executor, std::shared_ptr<HelperRegistrar> registrar,
                   HelperChannelOptions options = {});
  ~HelperConnection() override;

  HelperRegistration registration() override;
  asio::awaitable<std::optional<std::string>> registerHelper() override;
  asio::awaitable<std::optional<std::string>> unregister() override;
  // The helper's protocol version; absent when it can't be reached or doesn't answer in time.
  asio::awaitable<std::optional<std::string>> version() override;
  asio::awaitable<std::optional<std::string>> setDNS(std::vector<std::string> servers) override;
  asio::awaitable<std::optional<std::string>> flushCache() override;

 private:
  std::shared_ptr<HelperRegistrar> registrar_;
  HelperChannel channel_;
  // Registration calls wait here, never on the caller's thread.
  asio::thread_pool workers_{1};
};

}  // namespace pulsebay::app
