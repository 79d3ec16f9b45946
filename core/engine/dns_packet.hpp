#pragma once
// The DNS wire format (RFC 1035, with the EDNS OPT record of RFC 6891): building queries and reading
// replies. Replies are outside input: every length and pointer is checked against the message.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pulsebay {

using Bytes = std::vector<std::uint8_t>;

namespace DNSPacket {

struct Counts {
  std::uint16_t question = 0;
  std::uint16_t answer = 0;
  std::uint16_t authority = 0;
  std::uint16_t additional = 0;
  bool operator==(const Counts&) const = default;
};

// A read position over a message. Reads advance `position`; a read that would pass `end` fails,
// leaves `position` unchanged and gives an absent result. `bytes` views the whole message, which
// must outlive the cursor.
struct Cursor {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
  std::size_t end = 0;

  // A cursor over the whole message.
  static Cursor over(std::span<const std::uint8_t> message) { return Cursor{message, 0, message.size()}; }

  std::optional<std::uint16_t> readUInt16();
  // Moves past `count` bytes; false, with `position` unchanged, when that would pass `end`.
  bool skip(std::size_t count);
  // From the start of a message: skips id and flags, reads the four section counts (position 12).
  std::optional<Counts> readCounts();
  // A domain name that may use compression pointers, lowercased, labels joined by "."; the root
  // name is the empty text. Label data is bounded by `end`, pointer targets by the message length.
  std::optional<std::string> readName();
};

struct Header {
  std::uint16_t id = 0;
  std::uint8_t rcode = 0;
  bool operator==(const Header&) const = default;
};

struct AddressAnswer {
  std::uint8_t rcode = 0;
  std::vector<std::string> addresses;  // IPv4 answers as dotted decimal, in record order
  bool operator==(const AddressAnswer&) const = default;
};

inline constexpr std::uint16_t typeA = 1;
inline constexpr std::uint16_t typeAAAA = 28;

// A query with RD set for one question of class IN; an OPT record follows when a payload size is
// given. Empty labels are dropped and each label is cut to its first 63 bytes.
Bytes query(std::uint16_t id, std::string_view name, std::uint16_t type,
            std::optional<std::uint16_t> udpPayloadSize = std::nullopt);

// The offset just past the question of a query built here (no compression), or absent.
std::optional<std::size_t> questionEnd(std::span<const std::uint8_t> query);

// True when the reply repeats the query's question; letters may differ in case only where the
// query has a lowercase ASCII letter.
bool matchesQuestion(std::span<const std::uint8_t> query, std::span<const std::uint8_t> reply);

// Id and rcode of a reply; absent for a message shorter than 12 bytes or with QR clear.
std::optional<Header> header(std::span<const std::uint8_t> message);

// The rcode and the IPv4 addresses of the answer section; absent for a malformed reply.
std::optional<AddressAnswer> addresses(std::span<const std::uint8_t> reply);

}  // namespace DNSPacket
}  // namespace pulsebay
