/*
 * Turns DNS server entries into canonical addresses, or into errors that carry their own sentence.
 * Typed text is split into entries and then takes the same path as a ready list, where the first
 * bad entry throws. Saved lists go entry by entry through `addSaved`, which collects refusals in a
 * `SavedList` instead, and `leftOutNotice` later words them. Both paths rest on `refusal`, so they
 * accept the same addresses.
 */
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
constexpr std::string_view ellipsis = "\u2026";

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
  // The smallest code point that needs this many bytes, used below to reject overlong forms.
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
  // Checked before the loop reads on, since the text may end in the middle of a sequence.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: for C2 A0, 2 shifted by six is 0x80, and 0x20 makes it
    // 0xA0, the no-break space.
    value = (value << 6) | (b & 0x3F);
  }
  // C0 AC would otherwise decode to 0x2C and split an entry as a comma; being below 0x80, it is
  // refused. Surrogates and values past 0x10FFFF aren't well formed either.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  out = value;
  return length;
}

// The longest part of a refused saved entry quoted back, in characters.
constexpr std::size_t quotedEntryLimit = 64;

// Why one entry is refused ("%" first, then the address), or absent with its canonical form in `form`.
// No exception: a saved list may hold thousands of refusals.
std::optional<ServerListError::Kind> refusal(std::string_view entry, std::string& form) {
  // Tested before the address itself, so "fe80::1%eth0" is reported as scoped, not as no address
  // at all.
  if (entry.find('%') != std::string_view::npos) return ServerListError::Kind::scopedAddress;
  auto canonical = ServerListValidator::canonical(entry);
  if (!canonical) return ServerListError::Kind::notAnAddress;
  form = std::move(*canonical);
  return std::nullopt;
}

ServerListError entryError(ServerListError::Kind kind, std::string entry) {
  return kind == ServerListError::Kind::scopedAddress ? ServerListError::scopedAddress(std::move(entry))
                                                      : ServerListError::notAnAddress(std::move(entry));
}

// The throwing form of `refusal`, for lists where one bad entry refuses the whole.
std::string checkedEntry(std::string_view entry) {
  std::string form;
  if (const auto kind = refusal(entry, form)) throw entryError(*kind, std::string(entry));
  return form;
}

// A count with its thousands grouped by commas: 199,994.
std::string grouped(std::size_t count) {
  std::string digits = fmt::format("{}", count);
  // Works from the right, so an inserted comma doesn't shift the places still to come: 1234567
  // becomes 1234,567 and then 1,234,567. Three digits or fewer stay as they are.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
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
      // A moved-from string has unspecified content, so it is emptied before the next entry is
      // gathered.
      current.clear();
      i += length;
    } else {
      // A byte that can't be decoded is kept and passed over singly, so the loop moves on and the
      // entry still shows it.
      const std::size_t step = length > 0 ? length : 1;
      current.append(text.substr(i, step));
      i += step;
    }
  }
  // The last entry has no separator after it to close it.
  if (!current.empty()) entries.push_back(std::move(current));
  return entries;
}

}  // namespace

// The message is built from the members, not from `entry`, which has been moved from by then; this
// needs `message_` to stay declared after the other three.
ServerListError::ServerListError(Kind kind, std::string entry, std::size_t limit)
    : kind_(kind), entry_(std::move(entry)), limit_(limit), message_(makeMessage(kind_, entry_, limit_)) {}

namespace ServerListValidator {

std::optional<std::string> canonical(std::string_view text) {
  // Going through the bytes gives different spellings of one address the same text, so lists can
  // be compared as strings.
  if (const auto v4 = addressBytes(AF_INET, text)) return addressText(AF_INET, *v4);
  if (const auto v6 = addressBytes(AF_INET6, text)) return addressText(AF_INET6, *v6);
  return std::nullopt;
}

std::vector<std::string> validate(std::string_view text) {
  const std::vector<std::string> entries = split(text);
  // Has to be tested here, because the overload for split lists accepts an empty one.
  if (entries.empty()) throw ServerListError::empty();
  return validate(entries);
}

std::vector<std::string> validate(const std::vector<std::string>& entries) {
  // Counts the entries before looking at them, so an overlong list is refused for its length even
  // if it also holds bad addresses.
  if (entries.size() > maxServers) throw ServerListError::tooMany(maxServers);
  std::vector<std::string> result;
  result.reserve(entries.size());
  for (const auto& entry : entries) result.push_back(checkedEntry(entry));
  return result;
}

void addSaved(SavedList& list, std::string_view entry) {
  std::string server;
  const auto kind = refusal(entry, server);
  if (!kind) {
    // Only entries that pass use up the limit, so bad ones never push out a good one. Past it,
    // later entries are still checked, and their refusals are recorded.
    if (list.servers.size() == maxServers) {
      list.pastLimit = true;
    } else {
      list.servers.push_back(std::move(server));
    }
  } else if (list.refused.size() == namedRefusals) {
    ++list.unnamed;
  } else {
    // The entry is outside text: quoted back plain and short.
    list.refused.push_back(entryError(*kind, plainText(entry, quotedEntryLimit)));
  }
}

SavedList checkSaved(const std::vector<std::string>& entries) {
  SavedList list;
  for (const auto& entry : entries) addSaved(list, entry);
  return list;
}

std::optional<std::string> leftOutNotice(const SavedList& list, std::string_view file) {
  // `unnamed` needs no test: it grows only once `refused` is full.
  if (list.refused.empty() && !list.pastLimit) return std::nullopt;
  std::string sentence = fmt::format("Left out of the custom DNS servers in {}:", file);
  for (const auto& refusal : list.refused) sentence += " " + refusal.message();
  if (list.unnamed > 0) sentence += fmt::format(" {} and {} more.", ellipsis, grouped(list.unnamed));
  if (list.pastLimit) sentence += " " + ServerListError::tooMany(maxServers).message();
  sentence += " The file is left as it is.";
  return sentence;
}

}  // namespace ServerListValidator
}  // namespace pulsebay
