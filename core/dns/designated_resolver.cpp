/*
 * Asks a DNS server whether it designates an encrypted endpoint for itself, and verifies that
 * endpoint by its TLS certificate. The full path is check: query fetches the SVCB reply, choose
 * picks an endpoint from its bytes, and certificateNames connects to the server's address and has
 * OpenSSL verify the chain, the name and the address. The parsing functions work on the reply
 * alone and keep no state between calls. Failures end as an empty list, an absent value or false,
 * so callers can't tell a timeout from a refusal.
 */
#include "dns/designated_resolver.hpp"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <asio/this_coro.hpp>

#include "model/address_text.hpp"
#include "dns/server_list_validator.hpp"
#include "engine/deadline_race.hpp"
#include "engine/dns_prober.hpp"
#include "engine/random_bits.hpp"
#include "model/utf8_text.hpp"

namespace pulsebay::DesignatedResolver {
namespace {

using DNSPacket::Cursor;

using DNSPacket::typeA;
using DNSPacket::typeAAAA;
// SVCB parameter keys read here; a parameter with another key is stepped over by its length.
constexpr std::uint16_t keyALPN = 1;
constexpr std::uint16_t keyPort = 3;
constexpr std::uint16_t keyIPv4Hint = 4;
constexpr std::uint16_t keyIPv6Hint = 6;
// Ports used when a designation carries no port of its own: 853 for "dot", 443 for other
// protocols.
constexpr std::uint16_t dotPort = 853;
constexpr std::uint16_t httpsPort = 443;

// The canonical text of 4 or 16 address bytes.
std::optional<std::string> addressText(std::span<const std::uint8_t> bytes) {
  // Any length but 4 is taken as IPv6, so callers pass exactly 4 or 16 bytes. The canonical form
  // matters because addresses are later compared as text, and IPv6 has many spellings.
  const auto text = pulsebay::addressText(bytes.size() == 4 ? AF_INET : AF_INET6, bytes);
  if (!text) return std::nullopt;
  return ServerListValidator::canonical(*text);
}

// Appends the canonical text of each `size`-byte piece of a hint; a length that is no multiple of
// `size` leaves the hint out.
void appendHints(std::span<const std::uint8_t> value, std::size_t size, std::vector<std::string>& out) {
  // With size 4, 8 bytes give two addresses and 6 bytes give none.
  if (value.size() % size != 0) return;
  for (std::size_t i = 0; i < value.size(); i += size) {
    if (auto text = addressText(value.subspan(i, size))) out.push_back(std::move(*text));
  }
}

// The length-prefixed strings of an alpn value; absent when one overruns the value.
std::optional<std::vector<std::string>> alpnStrings(std::span<const std::uint8_t> value) {
  std::vector<std::string> result;
  std::size_t i = 0;
  while (i < value.size()) {
    const std::size_t length = value[i++];
    // The index is already past the length byte and at most the size, so the subtraction can't
    // wrap. The bytes 3 d o t 2 h 2 give "dot" and "h2"; a leading 5 before just "dot" fails here.
    if (length > value.size() - i) return std::nullopt;
    result.push_back(utf8Lossy(value.subspan(i, length)));
    i += length;
  }
  return result;
}

// The data of one SVCB record, from `start` to `end`; never read past `end`.
std::optional<Designation> parseServiceBinding(std::span<const std::uint8_t> reply, std::size_t start,
                                               std::size_t end) {
  // The cursor gets the whole reply, not just the record, because a compressed name may point back
  // to earlier bytes.
  Cursor cursor{reply, start, end};
  if (!cursor.readUInt16()) return std::nullopt;  // SvcPriority: alias mode is read the same way
  auto target = cursor.readName();
  // A compression pointer must not carry the read position past the record.
  if (!target || cursor.position > end) return std::nullopt;

  Designation designation{std::move(*target), {}, std::nullopt, {}};
  while (cursor.position < end) {
    const auto key = cursor.readUInt16();
    const auto length = key ? cursor.readUInt16() : std::nullopt;
    // Covers a missing key, a missing length and a value longer than the rest of the record. The
    // whole record is dropped, not kept half read.
    if (!length || end - cursor.position < *length) return std::nullopt;
    const auto value = reply.subspan(cursor.position, *length);
    cursor.position += *length;
    switch (*key) {
      case keyALPN: {
        auto strings = alpnStrings(value);
        if (!strings) return std::nullopt;
        designation.alpn.insert(designation.alpn.end(), strings->begin(), strings->end());
        break;
      }
      case keyPort:
        // Big-endian: the bytes 0x03 0x55 make 853. A value of another length leaves the port
        // unset, so choose falls back to its default.
        if (value.size() == 2) designation.port = static_cast<std::uint16_t>((value[0] << 8) | value[1]);
        break;
      case keyIPv4Hint:
        appendHints(value, 4, designation.addresses);
        break;
      case keyIPv6Hint:
        appendHints(value, 16, designation.addresses);
        break;
      default:
        break;
    }
  }
  return designation;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Connects and completes the TLS handshake; an error of either step is a false answer.
asio::awaitable<bool> connectAndHandshake(asio::ssl::stream<asio::ip::tcp::socket>& stream,
                                          asio::ip::tcp::endpoint endpoint) {
  // The completion token hands the error back as a value, so a refused connection is an answer and
  // not an exception.
  auto [connectError] = co_await stream.lowest_layer().async_connect(endpoint, asTuple);
  if (connectError) co_return false;
  auto [handshakeError] = co_await stream.async_handshake(asio::ssl::stream_base::client, asTuple);
  co_return !handshakeError;
}

}  // namespace

// Walks all three record sections in one pass, taking SVCB records from the answers and addresses
// from any section. A malformed question yields nothing; a broken record ends the walk but keeps
// what was found before it.
std::vector<Designation> designations(std::span<const std::uint8_t> reply) {
  auto cursor = Cursor::over(reply);
  const auto counts = cursor.readCounts();
  if (!counts) return {};
  for (std::uint16_t i = 0; i < counts->question; ++i) {
    if (!cursor.readName() || !cursor.skip(4)) return {};
  }

  std::vector<Designation> found;
  std::vector<std::pair<std::string, std::string>> addressRecords;  // owner name, canonical address
  // Three 16-bit counts can add up to 196,605, hence the wider type.
  const std::size_t records = std::size_t{counts->answer} + counts->authority + counts->additional;
  for (std::size_t i = 0; i < records; ++i) {
    auto owner = cursor.readName();
    if (!owner) break;
    const auto type = cursor.readUInt16();
    if (!type || !cursor.skip(6)) break;  // CLASS and TTL
    const auto length = cursor.readUInt16();
    if (!length) break;
    const std::size_t data = cursor.position;
    if (!cursor.skip(*length)) break;  // RDLENGTH must stay inside the message
    const auto bytes = reply.subspan(data, *length);
    if ((*type == typeA && *length == 4) || (*type == typeAAAA && *length == 16)) {
      if (auto address = addressText(bytes)) addressRecords.emplace_back(std::move(*owner), std::move(*address));
    } else if (*type == svcbType && i < counts->answer) {
      // A record that fails to parse is skipped alone: the cursor has already moved past its data
      // by the stated length.
      if (auto designation = parseServiceBinding(reply, data, data + *length)) found.push_back(std::move(*designation));
    }
  }

  // Matched after the walk because address records usually follow the SVCB record that names them.
  // An address also given as a hint appears twice, which doesn't matter to a membership test.
  for (auto& designation : found) {
    for (const auto& [owner, address] : addressRecords) {
      if (owner == designation.target) designation.addresses.push_back(address);
    }
  }
  return found;
}

std::optional<Endpoint> choose(std::string_view server, std::span<const std::uint8_t> reply) {
  // A DNS header is 12 bytes; this also guards the indexing below.
  if (reply.size() < 12) return std::nullopt;
  // Bytes 2 and 3 hold the flags: 0x81 0x80 is a reply, not truncated, with response code 0.
  const bool isReply = (reply[2] & 0x80) != 0;
  const bool truncated = (reply[2] & 0x02) != 0;
  const int rcode = reply[3] & 0x0F;
  if (!isReply || truncated || rcode != 0) return std::nullopt;
  const auto address = ServerListValidator::canonical(server);
  if (!address) return std::nullopt;

  std::vector<Designation> retained;
  for (auto& designation : designations(reply)) {
    // A designation counts only if it lists the server's own address. An empty target is dropped
    // because it leaves no name to check a certificate against.
    if (!designation.target.empty() && contains(designation.addresses, *address)) {
      retained.push_back(std::move(designation));
    }
  }
  // "dot" is looked for in every retained designation before any other protocol is considered, so
  // a later "dot" record wins over an earlier "h2" one. Record priority plays no part.
  for (const auto& designation : retained) {
    if (contains(designation.alpn, "dot")) return Endpoint{designation.target, designation.port.value_or(dotPort)};
  }
  for (const auto& designation : retained) {
    if (!designation.alpn.empty()) return Endpoint{designation.target, designation.port.value_or(httpsPort)};
  }
  return std::nullopt;
}

// Judges the reply alone; no connection is made and no certificate checked.
bool offersEncryption(std::string_view server, std::span<const std::uint8_t> reply) {
  return choose(server, reply).has_value();
}

// Lists each protocol once, in order of first appearance. Unlike choose, it doesn't look at the
// header flags or at whether the designation lists the server.
std::vector<std::string> alpnValues(std::span<const std::uint8_t> reply) {
  std::vector<std::string> values;
  for (const auto& designation : designations(reply)) {
    for (const auto& value : designation.alpn) {
      if (!contains(values, value)) values.push_back(value);
    }
  }
  return values;
}

asio::awaitable<std::optional<Bytes>> query(DNSServerAddress server, std::chrono::steady_clock::duration timeout,
                                            std::uint16_t port) {
  // The same id goes into the packet and to the exchange, so both must come from this one value.
  const auto id = static_cast<std::uint16_t>(randomUInt64() & 0xFFFF);
  Bytes packet = DNSPacket::query(id, discoveryName, svcbType, ednsPayloadSize);
  auto exchange = co_await DNSProber::exchange(std::move(server), std::move(packet), id, timeout, port);
  if (!exchange) co_return std::nullopt;
  co_return std::move(exchange->reply);
}

// `connectTo` changes just where the connection goes; the certificate is still checked against
// `server`.
asio::awaitable<bool> certificateNames(std::string server, std::string target, std::uint16_t port,
                                       std::chrono::steady_clock::duration timeout,
                                       std::optional<std::string> connectTo, Settings settings) {
  // Taken before the setup, so loading the trust anchors uses up part of the limit.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Port 0 can't be connected to; an empty name would leave the name unchecked.
  if (port == 0 || target.empty()) co_return false;
  const auto host = DNSServerAddress::parse(connectTo.value_or(server));
  if (!host) co_return false;
  const asio::ip::tcp::endpoint endpoint(host->endpoint(port).address(), port);

  asio::ssl::context context(asio::ssl::context::tls_client);
  std::error_code error;
  // A given anchors file replaces the system's trust store for this check; the two aren't
  // combined.
  if (settings.anchorsFile) {
    context.load_verify_file(*settings.anchorsFile, error);
  } else {
    context.set_default_verify_paths(error);
  }
  if (error) co_return false;
  // Without this a TLS client completes the handshake even when verification fails, and the name
  // and address checks below would decide nothing.
  context.set_verify_mode(asio::ssl::verify_peer, error);
  if (error) co_return false;

  // The certificate must be valid for the endpoint's name and for the server's address alike.
  X509_VERIFY_PARAM* checks = SSL_CTX_get0_param(context.native_handle());
  X509_VERIFY_PARAM_set_hostflags(checks, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (X509_VERIFY_PARAM_set1_host(checks, target.data(), target.size()) != 1) co_return false;
  // Fails when `server` isn't a plain IP address text, which ends the check as false.
  if (X509_VERIFY_PARAM_set1_ip_asc(checks, server.c_str()) != 1) co_return false;

  // The stream copies the context's verification settings when it is created, so the checks above
  // have to be set first.
  asio::ssl::stream<asio::ip::tcp::socket> stream(co_await asio::this_coro::executor, context);
  if (SSL_set_tlsext_host_name(stream.native_handle(), target.c_str()) != 1) co_return false;
  if (port == dotPort) {
    static constexpr unsigned char dot[] = {3, 'd', 'o', 't'};
    // The list is in wire form, a length byte before each name, with no terminating zero. This
    // call returns 0 on success, unlike the OpenSSL calls above.
    if (SSL_set_alpn_protos(stream.native_handle(), dot, sizeof dot) != 0) co_return false;
  }

  // One time limit for connecting and the handshake; whichever ends first decides, once.
  const auto outcome = co_await untilDeadline(connectAndHandshake(stream, endpoint), deadline);
  // Passing `error` keeps a failing close from throwing; its value is ignored because the outcome
  // is already known. No outcome by the deadline counts as false.
  stream.lowest_layer().close(error);
  co_return outcome.value_or(false);
}

// The query and the certificate check each get the full timeout, so with 2 s the whole may take
// about 4 s. Each step runs only if the one before it succeeded.
asio::awaitable<bool> check(std::string server, std::chrono::steady_clock::duration timeout, Settings settings) {
  const auto address = DNSServerAddress::parse(server);
  if (!address) co_return false;
  const auto reply = co_await query(*address, timeout, settings.dnsPort);
  if (!reply) co_return false;
  const auto endpoint = choose(server, *reply);
  if (!endpoint) co_return false;
  const bool valid =
      co_await certificateNames(server, endpoint->target, endpoint->port, timeout, server, std::move(settings));
  co_return valid;
}

}  // namespace pulsebay::DesignatedResolver
