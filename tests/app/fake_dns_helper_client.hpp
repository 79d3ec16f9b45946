#pragma once
// A helper client for controller tests: answers from a script on the main thread, records every
// request, and can hold a request open until the test releases it (a switch under way).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "dns/dns_helper_client.hpp"

namespace pulsebay::app::testing {

// A point where a coroutine waits until the test opens it.
class Gate {
 public:
  asio::awaitable<void> pass() {
    while (!open_) {
      auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                        asio::steady_timer::time_point::max());
      waiting_.push_back(timer);
      co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }
  }
  void open() {
    open_ = true;
    for (auto& timer : waiting_) timer->cancel();
    waiting_.clear();
  }

 private:
  bool open_ = false;
  std::vector<std::shared_ptr<asio::steady_timer>> waiting_;
};

class FakeDNSHelperClient : public DNSHelperClient {
 public:
  HelperRegistration current = HelperRegistration::enabled;
  std::optional<std::string> setReply;
  std::optional<std::string> flushReply;
  // While set and closed, setDNS and flushCache wait at it.
  std::shared_ptr<Gate> hold;

  std::vector<std::vector<std::string>> sets;
  int flushes = 0;

  HelperRegistration registration() override { return current; }
  asio::awaitable<std::optional<std::string>> registerHelper() override {
    current = HelperRegistration::enabled;
    co_return std::nullopt;
  }
  asio::awaitable<std::optional<std::string>> unregister() override { co_return std::nullopt; }
  asio::awaitable<std::optional<std::string>> version() override { co_return std::string("1"); }
  asio::awaitable<std::optional<std::string>> setDNS(std::vector<std::string> servers) override {
    sets.push_back(std::move(servers));
    if (auto gate = hold) co_await gate->pass();
    co_return setReply;
  }
  asio::awaitable<std::optional<std::string>> flushCache() override {
    ++flushes;
    if (auto gate = hold) co_await gate->pass();
    co_return flushReply;
  }
};

}  // namespace pulsebay::app::testing
