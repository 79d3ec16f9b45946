/*
 * Sends the helper's work down two routes. Registering and unregistering block, so they run on a
 * one-thread pool while the calling coroutine waits for the result; version, DNS and flush
 * requests go through the channel. `registration()` takes neither route and asks the registrar
 * directly on the caller's thread.
 */
#include "controllers/helper_connection.hpp"

#include <utility>

#include "engine/blocking_work.hpp"

namespace pulsebay::app {

HelperConnection::HelperConnection(asio::any_io_executor executor, std::shared_ptr<HelperRegistrar> registrar,
                                   HelperChannelOptions options)
    : registrar_(std::move(registrar)), channel_(std::move(executor), std::move(options)) {}

// The join waits for a registration call already on the worker, so destruction can last as long as
// that call does.
HelperConnection::~HelperConnection() {
  channel_.close();
  workers_.join();
}

HelperRegistration HelperConnection::registration() { return registrar_->registration(); }

asio::awaitable<std::optional<std::string>> HelperConnection::registerHelper() {
  // The lambda holds its own reference to the registrar, so the worker never reaches through
  // `this`.
  auto work = [registrar = registrar_] { return registrar->registerHelper(); };
  auto failure = co_await onWorker(workers_.get_executor(), std::move(work));
  co_return failure;
}

asio::awaitable<std::optional<std::string>> HelperConnection::unregister() {
  auto work = [registrar = registrar_] { return registrar->unregister(); };
  auto failure = co_await onWorker(workers_.get_executor(), std::move(work));
  // A stopped helper closes its end; don't wait for the next request to notice.
  channel_.close();
  co_return failure;
}

asio::awaitable<std::optional<std::string>> HelperConnection::version() {
  const auto outcome = co_await channel_.request(HelperCallKind::version);
  // Without a reply the text may be the connection's own sentence, which must not pass for a
  // version.
  co_return outcome.replied ? outcome.text : std::nullopt;
}

asio::awaitable<std::optional<std::string>> HelperConnection::setDNS(std::vector<std::string> servers) {
  auto outcome = co_await channel_.request(HelperCallKind::setDNS, std::move(servers));
  // Passed on whether or not the helper replied, so an unreachable helper also comes back as an
  // error sentence.
  co_return std::move(outcome.text);
}

asio::awaitable<std::optional<std::string>> HelperConnection::flushCache() {
  auto outcome = co_await channel_.request(HelperCallKind::flushCache);
  co_return std::move(outcome.text);
}

}  // namespace pulsebay::app
