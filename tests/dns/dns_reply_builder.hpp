/*
 * Encodes DNS replies from small pieces, each wrapped by the next: name() and the parameter
 * helpers feed svcb(), that feeds record(), and records fill the sections of a Reply, whose
 * bytes() writes the message. Lengths and counts follow from the data, but nothing is checked, so
 * tests can also build broken messages.
 */
#pragma once
// Hand-built DNS replies for the designated-resolver tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/dns_packet.hpp"

namespace pulsebay::testing_dns {

inline void put16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// An uncompressed name; "." and "" are the root.
inline Bytes name(const std::string& text) {
  Bytes out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string::npos) dot = text.size();
    // Empty labels are skipped, which is why a trailing dot changes nothing and "." gives a lone
    // zero byte. "dot.test" becomes 3 dot 4 test 0, ten bytes.
    if (dot > start) {
      out.push_back(static_cast<std::uint8_t>(dot - start));
      out.insert(out.end(), text.begin() + static_cast<long>(start), text.begin() + static_cast<long>(dot));
    }
    start = dot + 1;
  }
  out.push_back(0);
  return out;
}

// The two top bits mark a pointer, leaving 14 for the offset from the message start: 36 becomes C0
// 24.
inline Bytes pointer(std::uint16_t offset) { return {static_cast<std::uint8_t>(0xC0 | (offset >> 8)), static_cast<std::uint8_t>(offset & 0xFF)}; }

// A resource record: owner (already encoded), TYPE, CLASS IN, TTL 60, RDLENGTH, data.
inline Bytes record(const Bytes& owner, std::uint16_t type, const Bytes& data) {
  Bytes out = owner;
  put16(out, type);
  put16(out, 1);
  // The TTL is 32 bits wide, written as two halves.
  put16(out, 0);
  put16(out, 60);
  put16(out, static_cast<std::uint16_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// SvcParams: key, length, value.
inline Bytes param(std::uint16_t key, const Bytes& value) {
  Bytes out;
  put16(out, key);
  put16(out, static_cast<std::uint16_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

inline Bytes alpn(const std::vector<std::string>& ids) {
  // Each id gets a length byte: h2 and dot give 2 h2 3 dot, seven bytes.
  Bytes value;
  for (const auto& id : ids) {
    value.push_back(static_cast<std::uint8_t>(id.size()));
    value.insert(value.end(), id.begin(), id.end());
  }
  return param(1, value);
}

inline Bytes port(std::uint16_t number) {
  Bytes value;
  put16(value, number);
  return param(3, value);
}

inline Bytes ipv4Hint(const std::vector<std::vector<std::uint8_t>>& addresses) {
  Bytes value;
  // Addresses are joined without separators, so a well-formed hint needs four bytes from each.
  for (const auto& a : addresses) value.insert(value.end(), a.begin(), a.end());
  return param(4, value);
}

// SVCB data: priority, target (already encoded), parameters.
inline Bytes svcb(const Bytes& target, const std::vector<Bytes>& params, std::uint16_t priority = 1) {
  Bytes out;
  put16(out, priority);
  out.insert(out.end(), target.begin(), target.end());
  // Written in the order given, neither sorted nor checked for repeated keys.
  for (const auto& p : params) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Reply {
  std::uint16_t id = 0x1234;
  std::uint16_t flags = 0x8180;  // QR, RD, RA, rcode 0
  std::vector<Bytes> questions{[] {
    Bytes q = name("_dns.resolver.arpa");
    put16(q, 64);
    put16(q, 1);
    return q;
  }()};
  std::vector<Bytes> answers, authorities, additionals;

  Bytes bytes() const {
    Bytes out;
    put16(out, id);
    put16(out, flags);
    put16(out, static_cast<std::uint16_t>(questions.size()));
    put16(out, static_cast<std::uint16_t>(answers.size()));
    put16(out, static_cast<std::uint16_t>(authorities.size()));
    put16(out, static_cast<std::uint16_t>(additionals.size()));
    // The order must match that of the counts above, since records carry no mark of their section.
    for (const auto* section : {&questions, &answers, &authorities, &additionals}) {
      for (const auto& item : *section) out.insert(out.end(), item.begin(), item.end());
    }
    return out;
  }
};

// Offset of the first answer record in a reply with the standard question.
inline std::size_t firstAnswerOffset() { return 12 + name("_dns.resolver.arpa").size() + 4; }

}  // namespace pulsebay::testing_dns
