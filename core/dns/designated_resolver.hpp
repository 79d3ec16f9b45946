#pragma once
// Whether the DNS server in use also offers encrypted DNS, found by the discovery of designated
// resolvers: the server is asked for the service bindings of "_dns.resolver.arpa", an encrypted
// endpoint it designates for its own address is picked, and a TLS connection to that endpoint must
// present a certificate valid both for the endpoint's name and for the server's address.
//
// The asynchronous operations open sockets: await them on an io_context's executor.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "engine/dns_packet.hpp"
#include "engine/dns_server_address.hpp"

namespace pulsebay::DesignatedResolver {

inline constexpr std::string_view discoveryName = "_dns.resolver.arpa";
inline constexpr std::uint16_t svcbType = 64;
inline constexpr std::uint16_t ednsPayloadSize = 1232;
inline constexpr std::chrono::steady_clock::duration defaultTimeout = std::chrono::seconds(1);

// One encrypted endpoint the server designates.
struct Designation {
  std::string target;                // lowercase, without a trailing dot
  std::vector<std::string> alpn;     // in record order
  std::optional<std::uint16_t> port;
  std::vector<std::string> addresses;  // canonical: the record's hints, then matching address records

  bool operator==(const Designation&) const = default;
};

struct Endpoint {
  std::string target;
  std::uint16_t port = 0;

  bool operator==(const Endpoint&) const = default;
};

// Where the check looks: the DNS port asked and the roots its TLS step trusts. Test networks change
// them; the defaults are port 53 and the system's own trust store.
struct Settings {
  std::uint16_t dnsPort = 53;
  std::optional<std::string> anchorsFile;  // PEM file of trusted roots instead of the system store
};

// The whole check; false on every failure. Takes up to twice the timeout.
asio::awaitable<bool> check(std::string server, std::chrono::steady_clock::duration timeout,
                            Settings settings = {});

// The raw reply to the discovery query, or absent.
asio::awaitable<std::optional<Bytes>> query(DNSServerAddress server, std::chrono::steady_clock::duration timeout,
                                            std::uint16_t port = 53);

// The service bindings of the reply's answer section, with their addresses.
std::vector<Designation> designations(std::span<const std::uint8_t> reply);

// The endpoint to try: the first designation for the server's address that offers "dot" (port 853
// unless given), else the first with any ALPN value (port 443 unless given); absent when none.
std::optional<Endpoint> choose(std::string_view server, std::span<const std::uint8_t> reply);
bool offersEncryption(std::string_view server, std::span<const std::uint8_t> reply);

// The ALPN identifiers of all designations, each once, in the order first met.
std::vector<std::string> alpnValues(std::span<const std::uint8_t> reply);

// The TLS step: true when a TLS connection to `connectTo` (absent: the server; an address text)
// at `port` completes with a certificate valid for both `target` and the server's address. One
// time limit covers connecting and the handshake.
asio::awaitable<bool> certificateNames(std::string server, std::string target, std::uint16_t port,
                                       std::chrono::steady_clock::duration timeout,
                                       std::optional<std::string> connectTo, Settings settings = {});

}  // namespace pulsebay::DesignatedResolver
