#pragma once
// The files the C library reads on every name lookup (getaddrinfo, and libcurl's lookups through
// it) are opened as they are and read to their end: one that is a FIFO holds the lookup in open()
// until someone writes to it, and one that is a device such as /dev/zero is read without end while
// the lookup's memory grows. Every lookup of ours is made only once these are regular files of a
// bounded size, or absent; a file swapped between this check and the C library's own reading can
// still hold that one lookup.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pulsebay::NameLookupFiles {

struct File {
  std::filesystem::path path;
  std::size_t cap;  // the largest size taken
};

// The resolver's configuration, the name service switch, the hosts file (a list of blocked names
// can run to some MiB: up to 64 MiB), its options and the address sorting rules (up to 1 MiB each).
const std::vector<File>& systemFiles();

// Absent when each of `files` that exists is a regular file (a link is followed to one) within its
// cap; else one sentence naming the first that isn't, e.g. "/etc/resolv.conf is not a regular file,
// so no name can be looked up". Opens without blocking and reads nothing.
std::optional<std::string> problem(const std::vector<File>& files = systemFiles());

}  // namespace pulsebay::NameLookupFiles
