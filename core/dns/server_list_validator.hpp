#pragma once
// Checks lists of DNS server addresses (typed by the user, or sent to the helper) and gives every
// address its canonical text, in which all server lists are compared.

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pulsebay {

// Why a server list was refused; `message()` is the sentence shown to the user.
class ServerListError : public std::exception {
 public:
  enum class Kind { notAnAddress, scopedAddress, tooMany, empty };

  static ServerListError notAnAddress(std::string entry) { return {Kind::notAnAddress, std::move(entry), 0}; }
  static ServerListError scopedAddress(std::string entry) { return {Kind::scopedAddress, std::move(entry), 0}; }
  static ServerListError tooMany(std::size_t limit) { return {Kind::tooMany, {}, limit}; }
  static ServerListError empty() { return {Kind::empty, {}, 0}; }

  Kind kind() const { return kind_; }
  const std::string& entry() const { return entry_; }  // for notAnAddress and scopedAddress
  std::size_t limit() const { return limit_; }         // for tooMany

  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  bool operator==(const ServerListError& other) const {
    return kind_ == other.kind_ && entry_ == other.entry_ && limit_ == other.limit_;
  }

 private:
  ServerListError(Kind kind, std::string entry, std::size_t limit);
  Kind kind_;
  std::string entry_;
  std::size_t limit_;
  std::string message_;
};

namespace ServerListValidator {

// The largest number of addresses in one list.
inline constexpr std::size_t maxServers = 8;

// The canonical text of one IPv4 or IPv6 address (IPv6 compressed and lowercase), or absent when the
// text is not exactly an address: no trimming, so blanks, a "%" scope or a port make it fail.
std::optional<std::string> canonical(std::string_view text);

// Typed text: entries are separated by commas and any Unicode white space. Throws ServerListError.
std::vector<std::string> validate(std::string_view text);
// An already split list (the helper's input); an empty list is valid. Throws ServerListError.
std::vector<std::string> validate(const std::vector<std::string>& entries);

// A list kept in a file and read back: each entry checked as a typed one is. However long the list,
// only the servers and the first few refusals are kept; the other refusals are only counted.
inline constexpr std::size_t namedRefusals = 6;
struct SavedList {
  std::vector<std::string> servers;      // the canonical form of those that pass, in order, at most maxServers
  std::vector<ServerListError> refused;  // why each of the first namedRefusals others was left out, quoted plain
  std::size_t unnamed = 0;               // how many more entries were left out for what they hold
  bool pastLimit = false;                // addresses past the eighth were left out
  bool operator==(const SavedList&) const = default;
};
// Checks the next saved entry into `list`.
void addSaved(SavedList& list, std::string_view entry);
SavedList checkSaved(const std::vector<std::string>& entries);
// The one sentence saying what was left out of the list read from `file`, absent when nothing was:
// at most namedRefusals entries named, the rest counted ("… and 199,994 more."), so it stays under
// noticeLimit bytes besides the file's name whatever the file holds.
inline constexpr std::size_t noticeLimit = 2048;
std::optional<std::string> leftOutNotice(const SavedList& list, std::string_view file);

}  // namespace ServerListValidator

}  // namespace pulsebay
