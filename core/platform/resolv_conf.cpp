/*
 * Turns resolv.conf text into a list of DNS server addresses. The text is cut into lines, each
 * line loses its comment and is split into words, and the second word of a nameserver line is kept
 * if it parses as an address. The loopback filter runs over that finished list, so both file
 * readers share one parser.
 */
#include "platform/resolv_conf.hpp"

#include <arpa/inet.h>

#include <array>
#include <iterator>

#include "platform/bounded_file.hpp"

namespace pulsebay::ResolvConf {
namespace {

constexpr std::size_t maxServers = 3;

// Like the C library: words are split at blanks and tabs only, and a keyword starts its line.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// An IPv6 address may carry a zone ("fe80::1%eth0"); the address part must parse.
bool isAddress(std::string_view text) {
  // inet_pton needs a terminated string and rejects a zone, so the part before "%" is copied out.
  const std::string plain(text.substr(0, text.find('%')));
  std::array<unsigned char, 16> bytes{};
  // Text with a zone can pass only as IPv6: an IPv4 address followed by "%eth0" is refused.
  if (text.find('%') == std::string_view::npos && inet_pton(AF_INET, plain.c_str(), bytes.data()) == 1) return true;
  return inet_pton(AF_INET6, plain.c_str(), bytes.data()) == 1;
}

}  // namespace

bool isLoopback(std::string_view address) {
  const std::string plain(address.substr(0, address.find('%')));
  std::array<unsigned char, 16> bytes{};
  // inet_pton stores the bytes in network order, so the first byte is the leading number of the
  // address.
  if (inet_pton(AF_INET, plain.c_str(), bytes.data()) == 1) return bytes[0] == 127;
  if (inet_pton(AF_INET6, plain.c_str(), bytes.data()) == 1) {
    static constexpr std::array<unsigned char, 16> loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return bytes == loopback;
  }
  return false;
}

std::vector<std::string> nameserversInEffect(std::string_view text) {
  std::vector<std::string> inEffect;
  std::size_t start = 0;
  // Without a final line feed `end` becomes the text's size and `start` one more, which ends the
  // loop after the last line.
  while (start <= text.size() && inEffect.size() < maxServers) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (auto comment = line.find_first_of("#;"); comment != std::string_view::npos) line = line.substr(0, comment);
    auto parts = words(line);
    if (line.empty() || isBlank(line.front())) continue;
    if (parts.size() < 2 || parts[0] != "nameserver" || !isAddress(parts[1])) continue;
    inEffect.emplace_back(parts[1]);
  }
  return inEffect;
}

std::vector<std::string> nameservers(std::string_view text) {
  std::vector<std::string> servers;
  // The limit of three was applied before this filter: one loopback line followed by three others
  // gives two servers, and the fourth line doesn't move up.
  for (auto& server : nameserversInEffect(text)) {
    if (!isLoopback(server)) servers.push_back(std::move(server));
  }
  return servers;
}

namespace {

std::string fileText(const std::filesystem::path& path) { return BoundedFile::readOrNone(path).value_or(""); }

}  // namespace

std::vector<std::string> readNameservers(const std::filesystem::path& path) { return nameservers(fileText(path)); }

std::vector<std::string> readNameserversInEffect(const std::filesystem::path& path) {
  return nameserversInEffect(fileText(path));
}

}  // namespace pulsebay::ResolvConf
