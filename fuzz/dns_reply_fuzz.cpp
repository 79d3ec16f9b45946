// DNS replies from any resolver: the header, every name with its compression pointers, the address
// answers, and the question check against a query of ours.

#include "engine/dns_packet.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;

namespace {

// A name is at most 255 octets on the wire; as text, a label octet becomes at most three bytes
// (U+FFFD for an invalid one) and a length octet at most one dot.
void checkName(const std::string& name, std::size_t) {
  constexpr std::size_t maxNameText = 255 * 3;
  FUZZ_CHECK(name.size() <= maxNameText);
  for (char c : name) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
  // A name read from a reply can be asked again: its query is well formed and within bounds.
  const Bytes asked = DNSPacket::query(1, name, DNSPacket::typeA);
  const auto end = DNSPacket::questionEnd(asked);
  FUZZ_CHECK(end.has_value() && *end == asked.size());
  FUZZ_CHECK(*end - 12 - 4 <= maxNameText + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto message = fuzz::bytes(data, size);

  const auto head = DNSPacket::header(message);
  FUZZ_CHECK(head.has_value() == (size >= 12 && (data[2] & 0x80) != 0));
  if (head) FUZZ_CHECK(head->rcode <= 15);

  if (const auto answer = DNSPacket::addresses(message)) {
    FUZZ_CHECK(head && answer->rcode == head->rcode);
    FUZZ_CHECK(answer->addresses.size() <= size / 16);
  }

  // Names read one after another from the question onwards, as the reply readers walk them.
  auto cursor = DNSPacket::Cursor::over(message);
  if (cursor.readCounts()) {
    for (int i = 0; i < 64; ++i) {
      const std::size_t before = cursor.position;
      const auto name = cursor.readName();
      if (!name) {
        FUZZ_CHECK(cursor.position == before);
        break;
      }
      FUZZ_CHECK(cursor.position > before && cursor.position <= cursor.end);
      checkName(*name, size);
      if (!cursor.readUInt16()) break;
    }
  }

  static const Bytes ours = DNSPacket::query(0x1234, "www.Example.com", DNSPacket::typeA, 1232);
  if (DNSPacket::matchesQuestion(ours, message)) FUZZ_CHECK(size >= *DNSPacket::questionEnd(ours));
  return 0;
}
