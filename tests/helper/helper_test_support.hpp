#pragma once
// What the helper's tests share: a scratch folder, a served helper socket, a raw framed client, and
// a private D-Bus daemon (support/private_bus.hpp).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "platform/helper_socket_server.hpp"
#include "platform/helper_wire.hpp"
#include "support/private_bus.hpp"
#include "support/scratch_dir.hpp"

namespace pulsebay::helper::testing {

using test_support::PrivateBus;
using test_support::ScratchDir;

// The loop a served socket runs on and the workers its service writes on; made before the service,
// so that they outlive it.
struct HelperLoop {
  asio::io_context io;
  asio::thread_pool workers{2};
};

// A helper socket server answering with `handler`, on a socket in a scratch folder, served on a
// thread of its own until it is destroyed (which also waits for the workers).
class ServedSocket {
 public:
  explicit ServedSocket(HelperCallHandler& handler, HelperServerLimits limits = {});
  ServedSocket(HelperLoop& loop, HelperCallHandler& handler, HelperServerLimits limits = {});
  ~ServedSocket();
  ServedSocket(const ServedSocket&) = delete;
  ServedSocket& operator=(const ServedSocket&) = delete;

  ScratchDir dir;
  const std::string path;
  // The thread serving the socket, for reading its CPU time.
  std::thread::native_handle_type thread() { return thread_.native_handle(); }

 private:
  ServedSocket(std::unique_ptr<HelperLoop> own, HelperLoop* loop, HelperCallHandler& handler, HelperServerLimits limits);

  std::unique_ptr<HelperLoop> ownLoop_;
  HelperLoop& loop_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::optional<HelperSocketServer> server_;
  std::thread thread_;
};

// A connected client socket, or -1; reads give up after two seconds.
int connectTo(const std::string& socketPath);
// Sends one framed request and reads one framed reply on `fd`; absent when the helper closed.
std::optional<HelperReply> exchange(int fd, const HelperCall& call);
// Reads one framed reply on `fd`; absent when the helper closed or nothing came within two seconds.
std::optional<HelperReply> receive(int fd);
// The same on a connection of its own.
std::optional<HelperReply> ask(const std::string& socketPath, const HelperCall& call);
// Sends `call` again and again on `fd` without reading a reply, up to `most` times or until the
// helper has taken nothing for a second; returns how many whole frames were sent.
std::size_t floodWithoutReading(int fd, const HelperCall& call, std::size_t most);
// Waits until something listens at `socketPath`, for up to `limit`.
bool waitForSocket(const std::string& socketPath, std::chrono::milliseconds limit);

}  // namespace pulsebay::helper::testing
