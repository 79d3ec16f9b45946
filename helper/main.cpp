// pulsebay-helper: the privileged DNS helper. systemd starts it through its socket unit and hands
// over the listening socket; for tests, "--socket PATH" listens on PATH instead. It serves until it
// is stopped and writes nothing to its standard streams.

#include <signal.h>

#include <optional>
#include <string_view>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "helper/helper_service.hpp"
#include "helper/system_dns_writer.hpp"
#include "platform/helper_socket_server.hpp"

int main(int argc, char** argv) {
  using namespace pulsebay;
  ::signal(SIGPIPE, SIG_IGN);

  std::optional<std::string_view> socketPath;
  if (argc == 3 && std::string_view(argv[1]) == "--socket") {
    socketPath = argv[2];
  } else if (argc != 1) {
    return 2;
  }

  asio::io_context io;
  std::optional<HelperSocketServer::Acceptor> acceptor;
  try {
    acceptor = socketPath ? HelperSocketServer::bind(io, std::string(*socketPath)) : HelperSocketServer::fromSystemd(io);
  } catch (const std::exception&) {
    return 1;
  }
  if (!acceptor) return 1;

  auto writer = helper::SystemDNSWriter::system();
  helper::PolkitPeerAuthorizer authorizer;
  // The writer's D-Bus calls and tools run here; waiting for authorisation holds no thread.
  asio::thread_pool workers(2);
  helper::HelperService service(io.get_executor(), workers.get_executor(), writer, authorizer);
  HelperSocketServer server(io, std::move(*acceptor), service);
  server.start();
  io.run();
  workers.join();
  return 0;
}
