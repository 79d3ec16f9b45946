#include "dns/server_list_validator.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>


#include <fmt/format.h>

#include "model/address_text.hpp"
#include "model/plain_text.hpp"

namespace pulsebay {
namespace {

// Typographic quotes around an entry in the messages.
constexpr std::string_view openQuote = "\u201C";
constexpr std::string_view closeQuote = "\u201D";

std::string makeMessage(ServerListError::Kind kind, const std::string& entry, std::size_t limit) {
  switch (kind) {
    case ServerListError::Kind::notAnAddress:
      return fmt::format("{}{}{} isn't an IP address.", openQuote, entry, closeQuote);
    case ServerListError::Kind::scopedAddress:
      return fmt::format("{}{}{} is a link-local address; use one without {}%{}.", openQuote, entry, closeQuote,
                         openQuote, closeQuote);
    case ServerListError::Kind::tooMany:
      return fmt::format("Use at most {} addresses.", limit);
    case ServerListError::Kind::empty:
      return "Enter at least one DNS server address.";
  }
  return {};
}

// The code points with the Unicode White_Space property.
bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one well-formed UTF-8 sequence at `text[i]`; returns its length, or 0 when the bytes there
// are not a well-formed sequence (they then stay part of an entry).
std::size_t decode(std::string_view text, std::size_t i, char32_t& out) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  out = value;
  return length;
}

// The longest part of a refused saved entry quoted back, in characters.
constexpr std::size_t quotedEntryLimit = 64;

std::string checkedEntry(const std::string& entry) {
  if (entry.find('%') != std::string::npos) throw ServerListError::scopedAddress(entry);
  auto form = ServerListValidator::canonical(entry);
  if (!form) throw ServerListError::notAnAddress(entry);
  return *form;
}

// The pieces of typed text between commas and white space, empty pieces dropped.
std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> entries;
  std::string current;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    const std::size_t length = decode(text, i, c);
    if (length > 0 && (c == U',' || isWhiteSpace(c))) {
      if (!current.empty()) entries.push_back(std::move(current));
      current.clear();
      i += length;
    } else {
      const std::size_t step = length > 0 ? length : 1;
      current.append(text.substr(i, step));
      i += step;
    }
  }
  if (!current.empty()) entries.push_back(std::move(current));
  return entries;
}

}  // namespace

ServerListError::ServerListError(Kind kind, std::string entry, std::size_t limit)
    : kind_(kind), entry_(std::move(entry)), limit_(limit), message_(makeMessage(kind_, entry_, limit_)) {}

namespace ServerListValidator {

std::optional<std::string> canonical(std::string_view text) {
  if (const auto v4 = addressBytes(AF_INET, text)) return addressText(AF_INET, *v4);
  if (const auto v6 = addressBytes(AF_INET6, text)) return addressText(AF_INET6, *v6);
  return std::nullopt;
}

std::vector<std::string> validate(std::string_view text) {
  const std::vector<std::string> entries = split(text);
  if (entries.empty()) throw ServerListError::empty();
  return validate(entries);
}

std::vector<std::string> validate(const std::vector<std::string>& entries) {
  if (entries.size() > maxServers) throw ServerListError::tooMany(maxServers);
  std::vector<std::string> result;
  result.reserve(entries.size());
  for (const auto& entry : entries) result.push_back(checkedEntry(entry));
  return result;
}

SavedList checkSaved(const std::vector<std::string>& entries) {
  SavedList list;
  bool pastLimit = false;
  for (const auto& entry : entries) {
    try {
      std::string server = checkedEntry(entry);
      if (list.servers.size() == maxServers) {
        pastLimit = true;
      } else {
        list.servers.push_back(std::move(server));
      }
    } catch (const ServerListError& error) {
      // The entry is outside text: quoted back plain and short.
      const std::string quoted = plainText(entry, quotedEntryLimit);
      list.refused.push_back(error.kind() == ServerListError::Kind::scopedAddress
                                 ? ServerListError::scopedAddress(quoted)
                                 : ServerListError::notAnAddress(quoted));
    }
  }
  if (pastLimit) list.refused.push_back(ServerListError::tooMany(maxServers));
  return list;
}

}  // namespace ServerListValidator
}  // namespace pulsebay
