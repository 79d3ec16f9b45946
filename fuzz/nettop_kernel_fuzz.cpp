// What pulsebay-nettop reads from the kernel: socket-diagnostics datagrams (netlink messages with
// their attributes, as any kernel might lay them out) and the /proc texts (descriptor links,
// process entry names, command names).

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/socket.h>

#include <algorithm>

#include "process_sockets.hpp"
#include "socket_table.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;

// The three texts are drawn first, each with a length cap, and whatever is left becomes the
// datagram. Reordering these draws would give stored inputs a different meaning.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string link = input.ConsumeRandomLengthString(40);
  const std::string entry = input.ConsumeRandomLengthString(16);
  const std::string comm = input.ConsumeRandomLengthString(32);
  const std::vector<char> datagram = input.ConsumeRemainingBytes<char>();

  if (const auto inode = nettop::socketInode(link)) {
    FUZZ_CHECK(link.starts_with("socket:[") && link.ends_with("]"));
    // The link is rebuilt from the parsed number rather than compared with the input, so only the
    // number has to survive the round trip.
    FUZZ_CHECK(nettop::socketInode("socket:[" + std::to_string(*inode) + "]") == inode);
  }
  if (const auto pid = nettop::processID(entry)) {
    FUZZ_CHECK(*pid > 0 && std::all_of(entry.begin(), entry.end(), [](char c) { return c >= '0' && c <= '9'; }));
  }
  // At most one character may go, such as the newline the kernel puts after the name. Adding 1 on
  // the left avoids subtracting from an unsigned size, which would wrap for an empty name.
  FUZZ_CHECK(nettop::commandName(comm).size() + 1 >= comm.size());

  nettop::SocketTable table;
  std::vector<nettop::Listener> listeners;
  (void)nettop::readDumpMessages(datagram, table, listeners);
  // Runs whatever the dump reader returned, so entries gathered from a datagram it did not accept
  // are checked too.
  nettop::dropSynBytes(table, listeners);
  for (const auto& [inode, socket] : table) {
    FUZZ_CHECK(inode != 0);
    FUZZ_CHECK(socket.family == AF_INET || socket.family == AF_INET6);
    const std::string proto = socket.proto();
    FUZZ_CHECK(proto == "tcp4" || proto == "tcp6");
    const std::string remote = socket.remoteText();
    // IPv6 text is full of colons itself, so a dot sets off what follows the address there.
    const char separator = proto == "tcp4" ? ':' : '.';
    FUZZ_CHECK(remote.find(separator) != std::string::npos && !socket.localText().empty());
  }
  return 0;
}
