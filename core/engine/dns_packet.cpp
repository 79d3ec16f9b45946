/*
 * Encodes one-question DNS queries and decodes replies straight from their bytes. Decoding goes
 * through a Cursor that moves over the header, then over names and fixed-size fields in wire
 * order, so a read makes sense only after the ones before it have succeeded. questionEnd and
 * matchesQuestion work on plain offsets instead, because a reply's question is compared byte by
 * byte with that of a query built here. Malformed replies give an absent result or false, not an
 * exception.
 */
#include "engine/dns_packet.hpp"

#include <fmt/format.h>

#include "engine/lowercased.hpp"
#include "model/utf8_text.hpp"

namespace pulsebay::DNSPacket {

namespace {

constexpr std::size_t headerSize = 12;
constexpr std::size_t maxLabel = 63;
constexpr std::size_t maxNameOctets = 255;
constexpr int maxPointers = 127;

void putUInt16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Has no bounds check of its own: the caller must first make sure that offset + 1 lies inside the
// bytes.
std::uint16_t uint16At(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

std::string lowercasedLabel(std::span<const std::uint8_t> label) { return lowercased(utf8Lossy(label)); }

}  // namespace

bool Cursor::skip(std::size_t count) {
  // Compares the room left with count, not position + count with end, so a huge count cannot wrap
  // around. The first test keeps the subtraction itself from wrapping.
  if (position > end || end - position < count) return false;
  position += count;
  return true;
}

std::optional<std::uint16_t> Cursor::readUInt16() {
  if (position > end || end - position < 2 || end > bytes.size()) return std::nullopt;
  const std::uint16_t value = uint16At(bytes, position);
  position += 2;
  return value;
}

std::optional<Counts> Cursor::readCounts() {
  if (position > end || end - position < headerSize || end > bytes.size()) return std::nullopt;
  Counts counts;
  counts.question = uint16At(bytes, position + 4);
  counts.answer = uint16At(bytes, position + 6);
  counts.authority = uint16At(bytes, position + 8);
  counts.additional = uint16At(bytes, position + 10);
  position += headerSize;
  return counts;
}

std::optional<std::string> Cursor::readName() {
  const std::size_t length = bytes.size();
  // The limit starts at the cursor's end and widens to the whole message once a pointer is
  // followed.
  std::size_t bound = end < length ? end : length;
  // Walks on a local offset, so a name that fails halfway leaves position where it was.
  std::size_t offset = position;
  std::optional<std::size_t> afterFirstPointer;
  int pointers = 0;
  std::string name;
  bool first = true;
  // A name is at most 255 octets on the wire, its labels' length bytes and the final zero
  // included; a longer one (possible through pointers) is malformed.
  std::size_t wireLength = 1;
  while (true) {
    if (offset >= bound) return std::nullopt;
    const std::uint8_t size = bytes[offset];
    if (size == 0) {
      // After a pointer, reading resumes behind the first pointer's two bytes, not where the
      // name's last label was found.
      position = afterFirstPointer ? *afterFirstPointer : offset + 1;
      return name;
    }
    if (size <= maxLabel) {
      if (bound - offset - 1 < size) return std::nullopt;
      wireLength += 1 + std::size_t(size);
      if (wireLength > maxNameOctets) return std::nullopt;
      if (!first) name.push_back('.');
      name += lowercasedLabel(bytes.subspan(offset + 1, size));
      first = false;
      offset += 1 + size;
    } else if (size < 0xC0) {
      // Sizes 64 to 191 are neither a label length nor a pointer, whose two top bits are both set.
      return std::nullopt;
    } else {
      if (offset + 1 >= bound) return std::nullopt;
      // Pointers may form a loop, and one without labels would not grow wireLength; the 128th
      // pointer ends it.
      if (++pointers > maxPointers) return std::nullopt;
      if (!afterFirstPointer) afterFirstPointer = offset + 2;
      // The low 14 bits are an offset from the message start: bytes C0 0C give 12, the first byte
      // after the header.
      const std::size_t target = uint16At(bytes, offset) & 0x3FFF;
      if (target >= length) return std::nullopt;
      offset = target;
      bound = length;
    }
  }
}

Bytes query(std::uint16_t id, std::string_view name, std::uint16_t type,
            std::optional<std::uint16_t> udpPayloadSize) {
  Bytes out;
  // Encoding adds two bytes to a name: "example.com" has 11 characters and takes 13 bytes. Type
  // and class take 4, the OPT record 11.
  out.reserve(headerSize + name.size() + 2 + 4 + 11);
  putUInt16(out, id);
  putUInt16(out, 0x0100);
  putUInt16(out, 1);
  putUInt16(out, 0);
  putUInt16(out, 0);
  // The additional count must agree with whether the OPT record is appended below.
  putUInt16(out, udpPayloadSize ? 1 : 0);
  std::size_t start = 0;
  // The last label sets start to size + 1, which ends the loop. A final dot gives start == size
  // and one more round with an empty label.
  while (start <= name.size()) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) dot = name.size();
    std::string_view label = name.substr(start, dot - start);
    if (label.size() > maxLabel) label = label.substr(0, maxLabel);
    // A zero length byte would end the name early, so "a..b" is sent as "a.b".
    if (!label.empty()) {
      out.push_back(static_cast<std::uint8_t>(label.size()));
      out.insert(out.end(), label.begin(), label.end());
    }
    start = dot + 1;
  }
  out.push_back(0);
  putUInt16(out, type);
  putUInt16(out, 1);
  if (udpPayloadSize) {
    // The OPT record: root name, type 41, the payload size in the class field, four zero bytes in
    // place of the TTL, and no data.
    out.push_back(0);
    putUInt16(out, 41);
    putUInt16(out, *udpPayloadSize);
    out.insert(out.end(), {0, 0, 0, 0});
    putUInt16(out, 0);
  }
  return out;
}

std::optional<std::size_t> questionEnd(std::span<const std::uint8_t> query) {
  std::size_t position = headerSize;
  while (position < query.size() && query[position] != 0) position += 1 + query[position];
  if (position >= query.size()) return std::nullopt;
  // Steps over the final zero, type and class. For "example.com" the zero is at 24, so the
  // question ends at 29.
  const std::size_t end = position + 5;
  if (end > query.size()) return std::nullopt;
  return end;
}

bool matchesQuestion(std::span<const std::uint8_t> query, std::span<const std::uint8_t> reply) {
  const auto end = questionEnd(query);
  if (!end || reply.size() < *end) return false;
  // Starts after the header, so id, flags and counts are not compared here.
  for (std::size_t i = headerSize; i < *end; ++i) {
    const std::uint8_t q = query[i];
    const std::uint8_t r = reply[i];
    if (q == r) continue;
    const std::uint8_t folded = q | 0x20;
    // A 'W' on either side matches a 'w' on the other. The range test keeps non-letters that
    // differ only in that bit, such as '@' and '`', from matching.
    if (folded >= 'a' && folded <= 'z' && folded == (r | 0x20)) continue;
    return false;
  }
  return true;
}

std::optional<Header> header(std::span<const std::uint8_t> message) {
  if (message.size() < headerSize || (message[2] & 0x80) == 0) return std::nullopt;
  return Header{uint16At(message, 0), static_cast<std::uint8_t>(message[3] & 0x0F)};
}

std::optional<AddressAnswer> addresses(std::span<const std::uint8_t> reply) {
  const auto head = header(reply);
  if (!head) return std::nullopt;
  Cursor cursor = Cursor::over(reply);
  const auto counts = cursor.readCounts();
  if (!counts) return std::nullopt;
  for (std::uint16_t i = 0; i < counts->question; ++i) {
    // Each question's name is followed by two bytes of type and two of class.
    if (!cursor.readName() || !cursor.skip(4)) return std::nullopt;
  }
  AddressAnswer answer{head->rcode, {}};
  for (std::uint16_t i = 0; i < counts->answer; ++i) {
    if (!cursor.readName()) return std::nullopt;
    const auto type = cursor.readUInt16();
    // The six bytes are class and TTL, which do not affect the result.
    if (!type || !cursor.skip(6)) return std::nullopt;
    const auto length = cursor.readUInt16();
    if (!length) return std::nullopt;
    // Noted before skip moves on; once skip succeeds, the record's data is known to lie inside the
    // reply and can be indexed.
    const std::size_t data = cursor.position;
    if (!cursor.skip(*length)) return std::nullopt;
    // Other records, such as a CNAME ahead of the address, are stepped over without failing the
    // reply.
    if (*type == typeA && *length == 4) {
      answer.addresses.push_back(
          fmt::format("{}.{}.{}.{}", reply[data], reply[data + 1], reply[data + 2], reply[data + 3]));
    }
  }
  return answer;
}

}  // namespace pulsebay::DNSPacket
