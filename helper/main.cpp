// pulsebay-helper: the privileged DNS helper. systemd starts it through its socket unit and hands
// over the listening socket; for tests, "--socket PATH" listens on PATH instead. It serves until it
// is stopped and writes nothing to its standard streams.
// "--revert-resolv-conf [PATH]" (run when the package is removed) puts back the resolv.conf the
// helper rewrote, unless another program has written it since, and ends: status 0 when nothing is
// left to put back.

#include <signal.h>

#include <optional>
#include <string_view>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "helper/helper_service.hpp"
#include "helper/resolv_conf_backend.hpp"
#include "helper/system_dns_writer.hpp"
#include "platform/helper_socket_server.hpp"

int main(int argc, char** argv) {
  using namespace pulsebay;
  ::signal(SIGPIPE, SIG_IGN);

  std::optional<std::string_view> socketPath;
  if ((argc == 2 || argc == 3) && std::string_view(argv[1]) == "--revert-resolv-conf") {
    helper::ResolvConfPaths paths;
    if (argc == 3) paths = {argv[2], std::string(argv[2]) + ".pulsebay-saved"};
    try {
      helper::ResolvConfBackend(paths).setDNS(std::nullopt, {helper::ResolvConfBackend::serviceID});
    } catch (const std::exception&) {
      return 1;
    }
    return 0;
  }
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
