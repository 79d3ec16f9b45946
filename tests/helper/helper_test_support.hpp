#pragma once
// What the helper's tests share: a scratch folder, a served helper socket, a raw framed client, and
// a private D-Bus daemon.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "platform/helper_socket_server.hpp"
#include "platform/helper_wire.hpp"
#include "support/scratch_dir.hpp"

namespace pulsebay::helper::testing {

using test_support::ScratchDir;

// A helper socket server answering with `handler`, on a socket in a scratch folder, served on a
// thread of its own (requests on two workers) until it is destroyed.
class ServedSocket {
 public:
  explicit ServedSocket(HelperCallHandler& handler);
  ~ServedSocket();
  ServedSocket(const ServedSocket&) = delete;
  ServedSocket& operator=(const ServedSocket&) = delete;

  ScratchDir dir;
  const std::string path;

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::thread_pool workers_{2};
  std::optional<HelperSocketServer> server_;
  std::thread thread_;
};

// A connected client socket, or -1; reads give up after two seconds.
int connectTo(const std::string& socketPath);
// Sends one framed request and reads one framed reply on `fd`; absent when the helper closed.
std::optional<HelperReply> exchange(int fd, const HelperCall& call);
// The same on a connection of its own.
std::optional<HelperReply> ask(const std::string& socketPath, const HelperCall& call);
// Waits until something listens at `socketPath`, for up to `limit`.
bool waitForSocket(const std::string& socketPath, std::chrono::milliseconds limit);

// A dbus-daemon of the test's own on a socket in a scratch folder, stopped at the end.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the daemon couldn't be started (the test then skips).
  const std::string& address() const { return address_; }

 private:
  ScratchDir dir_;
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace pulsebay::helper::testing
