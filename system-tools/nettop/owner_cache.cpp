/*
 * Turns an OwnerCache into lines of text and back, keeps that text in a file between runs, and
 * reads the two clocks the cache is judged by. load checks and reads the file, then hands its text
 * to parse; save takes the output of text() and puts it in place by a rename. The reading side is
 * strict: one malformed line gives up the whole cache, and sample then reads every process again.
 * The process start times and seconds since boot read here let findOwners decide which cached
 * entries still hold.
 */
#include "owner_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <iterator>

#include <fmt/format.h>

#include "descriptor.hpp"
#include "whole_number.hpp"

namespace pulsebay::nettop {

namespace {

// Compared as a whole with the first line, so a file with any other format number is refused
// rather than half understood.
constexpr std::string_view magic = "pulsebay-nettop owners 2";
// 8 MiB. load checks the size against it before allocating room for the text.
constexpr std::size_t fileLimit = 8 << 20;

// The space-separated words of a line.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  // Two spaces in a row give an empty word between them, but a space at the very end gives none:
  // "a b " yields "a" and "b". An empty line yields no words. The words are views into the line,
  // so the text must outlive them.
  while (!line.empty()) {
    const auto space = line.find(' ');
    out.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return out;
}

// On a bad word `into` keeps the numbers before it; parse then drops the whole cache, so the
// partial list goes nowhere.
template <class Number>
bool numbers(const std::vector<std::string_view>& from, std::size_t first, std::vector<Number>& into) {
  for (std::size_t i = first; i < from.size(); ++i) {
    const auto value = wholeNumber<Number>(from[i]);
    if (!value) return false;
    into.push_back(*value);
  }
  return true;
}

// "inode:in:out" words from `first` on, into the owner's sockets and counts.
bool sockets(const std::vector<std::string_view>& from, std::size_t first, OwnerCache::Owner& owner) {
  for (std::size_t i = first; i < from.size(); ++i) {
    const auto word = from[i];
    const auto colon = word.find(':');
    // A missing first colon carries over as npos, so the single check below covers both. For
    // "7:10:20" the colons are at 1 and 4, which gives inode 7, in 10 and out 20.
    const auto second = colon == std::string_view::npos ? colon : word.find(':', colon + 1);
    if (second == std::string_view::npos) return false;
    const auto inode = wholeNumber<ino_t>(word.substr(0, colon));
    const auto in = wholeNumber<std::uint64_t>(word.substr(colon + 1, second - colon - 1));
    const auto out = wholeNumber<std::uint64_t>(word.substr(second + 1));
    if (!inode || !in || !out) return false;
    owner.sockets.push_back(*inode);
    owner.counts.push_back({*in, *out});
  }
  return true;
}

template <class Number>
void append(std::string& out, std::string_view name, const std::vector<Number>& values) {
  out += name;
  for (const auto value : values) fmt::format_to(std::back_inserter(out), " {}", value);
  out += '\n';
}

}  // namespace

std::string OwnerCache::text() const {
  std::string out = fmt::format("{}\nscanned {}\n", magic, scannedAt);
  // Written even when the list is empty, as a line with the name alone, because parse requires
  // both lines.
  append(out, "seen", seen);
  append(out, "unowned", unowned);
  for (const auto& owner : owners) {
    fmt::format_to(std::back_inserter(out), "owner {} {} {} {}", owner.pid, owner.start, owner.closed.in,
                   owner.closed.out);
    for (std::size_t i = 0; i < owner.sockets.size(); ++i) {
      // `counts` may be shorter than `sockets`; the zeros keep each word in three parts, as the
      // reader demands.
      const auto count = i < owner.counts.size() ? owner.counts[i] : Bytes{};
      fmt::format_to(std::back_inserter(out), " {}:{}:{}", owner.sockets[i], count.in, count.out);
    }
    out += '\n';
  }
  return out;
}

std::optional<OwnerCache> OwnerCache::parse(std::string_view text) {
  OwnerCache cache;
  bool scanned = false;
  bool seen = false;
  bool unowned = false;
  bool first = true;
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // every line ends with a line feed
    const auto line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (first) {
      if (line != magic) return std::nullopt;
      first = false;
      continue;
    }
    const auto parts = words(line);
    if (parts.empty()) return std::nullopt;
    // The flags let each of the three single lines appear once; a second one falls through to the
    // refusal at the end.
    if (parts[0] == "scanned" && !scanned && parts.size() == 2) {
      const auto at = wholeNumber<std::int64_t>(parts[1]);
      if (!at) return std::nullopt;
      cache.scannedAt = *at;
      scanned = true;
    } else if (parts[0] == "seen" && !seen) {
      if (!numbers(parts, 1, cache.seen)) return std::nullopt;
      seen = true;
    } else if (parts[0] == "unowned" && !unowned) {
      if (!numbers(parts, 1, cache.unowned)) return std::nullopt;
      unowned = true;
    } else if (parts[0] == "owner" && parts.size() >= 5) {
      Owner owner;
      const auto pid = wholeNumber<pid_t>(parts[1]);
      const auto start = wholeNumber<std::uint64_t>(parts[2]);
      const auto closedIn = wholeNumber<std::uint64_t>(parts[3]);
      const auto closedOut = wholeNumber<std::uint64_t>(parts[4]);
      // An owner with no sockets has exactly five words and is valid: it may be kept only for what
      // its connections closed.
      if (!pid || *pid <= 0 || !start || !closedIn || !closedOut || !sockets(parts, 5, owner)) return std::nullopt;
      owner.closed = {*closedIn, *closedOut};
      // Equal pids are refused as well as falling ones, so whoever fills `owners` must sort it by
      // pid before saving, as settleOwners does.
      if (!cache.owners.empty() && cache.owners.back().pid >= *pid) return std::nullopt;
      owner.pid = *pid;
      owner.start = *start;
      cache.owners.push_back(std::move(owner));
    } else {
      return std::nullopt;
    }
  }
  if (!scanned || !seen || !unowned) return std::nullopt;
  return cache;
}

std::optional<std::string> OwnerCache::path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative value counts as no runtime folder.
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  return fmt::format("{}/pulsebay/nettop-owners", runtime);
}

std::optional<OwnerCache> OwnerCache::load(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, and O_NOFOLLOW
  // refuses a symbolic link as the last part. The checks that follow use the open descriptor, so
  // they concern the very file that is read.
  const Descriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      static_cast<std::size_t>(info.st_size) > fileLimit) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t have = 0;
  while (have < text.size()) {
    const ssize_t got = read(fd.get(), text.data() + have, text.size() - have);
    if (got < 0 && errno == EINTR) continue;
    // Zero here means the file ended before the size fstat gave, so the text would be incomplete.
    if (got <= 0) return std::nullopt;
    have += static_cast<std::size_t>(got);
  }
  return parse(text);
}

bool OwnerCache::save(const std::string& path) const {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  // The folder is the user's alone; one left by someone else is not written into.
  const std::string folder = path.substr(0, slash);
  // EEXIST is also what mkdir reports when something other than a folder has the name, hence the
  // type check below. Only the last folder is created; its parent must exist.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return false;
  // The pid keeps two simultaneous runs from writing into the same temporary file, and staying in
  // the same folder lets rename replace the old file in one step.
  const std::string temporary = fmt::format("{}.{}", path, getpid());
  const std::string content = text();
  {
    const Descriptor fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return false;
    std::string_view left = content;
    while (!left.empty()) {
      const ssize_t written = write(fd.get(), left.data(), left.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        unlink(temporary.c_str());
        return false;
      }
      left.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::optional<std::uint64_t> startTimeFromStat(std::string_view stat) {
  // The name in parentheses may hold anything, spaces and parentheses too: fields follow the last ')'.
  const auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  const auto fields = words(stat.substr(close + 1));
  // " S 1 ..." : fields[0] is empty (the space after ')'), fields[1] is the state (field 3), so the
  // start time (field 22) is fields[20].
  if (fields.size() < 21 || !fields[0].empty()) return std::nullopt;
  return wholeNumber<std::uint64_t>(fields[20]);
}

// Absent once the process is gone, which compares unequal to any cached start time, so findOwners
// drops that owner.
std::optional<std::uint64_t> readStartTime(pid_t pid) {
  const Descriptor fd(open(fmt::format("/proc/{}/stat", pid).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  // One read is enough: the start time stands well within the first 1024 bytes, and whatever
  // follows it isn't used.
  std::array<char, 1024> buffer;
  const ssize_t got = read(fd.get(), buffer.data(), buffer.size());
  if (got <= 0) return std::nullopt;
  std::string_view text(buffer.data(), static_cast<std::size_t>(got));
  if (text.ends_with('\n')) text.remove_suffix(1);
  return startTimeFromStat(text);
}

std::int64_t secondsSinceBoot() {
  // This clock also advances during suspend and starts over at a reboot, so a cached time can lie
  // ahead of it; findOwners treats such a cache as stale.
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec);
}

}  // namespace pulsebay::nettop
