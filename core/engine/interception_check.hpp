#pragma once
// Whether secure web traffic is decrypted on the way: a TLS handshake with a test page whose chain,
// verified against the system's trust store, must end in one of the distribution's own roots
// (`clear`). A trusted chain ending in any other root, one that was added locally, as inspecting
// proxies and some security products do, is `intercepted`. Everything else is `unknown`.

#include <chrono>
#include <optional>
#include <vector>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "engine/dns_packet.hpp"
#include "model/check_results.hpp"

namespace pulsebay {

struct InterceptionCheck {
  std::string url = "https://www.apple.com/library/test/success.html";
  // The distribution's own root certificates (PEM files); a root trusted only through a local
  // addition to the system's store is not among them.
  std::string anchorDirectory = "/usr/share/ca-certificates/mozilla";
  // A PEM file in place of the system's trust store for verification (test networks).
  std::optional<std::string> trustStoreFile;
  // Where the blocking handshake and file reads run.
  asio::any_io_executor worker;

  // Ends the connection once the chain is known; no request is sent.
  asio::awaitable<InterceptionResult> check(std::chrono::steady_clock::duration timeout) const;

  // `root` is the DER form of the last certificate of the verified chain; `anchors` the DER forms of
  // the distribution's roots, absent when they could not be read.
  static InterceptionResult decide(bool trusted, const std::optional<Bytes>& root,
                                   const std::optional<std::vector<Bytes>>& anchors);

  // The DER forms of every certificate in the PEM files of a directory; absent when the directory
  // cannot be read or holds none.
  static std::optional<std::vector<Bytes>> readAnchors(const std::string& directory);
};

}  // namespace pulsebay
