#include "nettop_sample.hpp"

#include <unordered_set>
#include <vector>

#include "process_sockets.hpp"
#include "socket_table.hpp"
#include "tools/nettop_writer.hpp"

namespace pulsebay::nettop {

std::optional<std::string> sample(const SampleOptions& options) {
  const auto table = readSockets();
  if (!table) return std::nullopt;

  std::string out;
  NettopWriter::appendHeader(out);
  std::unordered_set<ino_t> counted;
  std::vector<const SocketEntry*> owned;
  // Processes are looked at in pid order until every socket of the table has its owner: the
  // rest could only name sockets already counted.
  const auto write = [&](const ProcessSockets& process) {
    owned.clear();
    for (const ino_t inode : process.sockets) {
      const auto found = table->find(inode);
      if (found != table->end() && counted.insert(inode).second) owned.push_back(&found->second);
    }
    const bool more = counted.size() < table->size();
    if (owned.empty() && !options.pid) return more;
    const auto name = readName(process.pid);
    if (!name) return more;  // gone meanwhile
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    for (const auto* entry : owned) {
      bytesIn += entry->bytesIn;
      bytesOut += entry->bytesOut;
    }
    NettopWriter::appendProcess(out, *name, process.pid, bytesIn, bytesOut);
    if (!options.connections) return more;
    for (const auto* entry : owned) {
      NettopWriter::appendConnection(out, entry->proto(), entry->localText(), entry->remoteText(), entry->bytesIn,
                                     entry->bytesOut);
    }
    return more;
  };
  if (options.pid) {
    if (const auto process = readProcess(*options.pid)) write(*process);
  } else if (!table->empty()) {
    scanProcesses(write);
  }
  return out;
}

}  // namespace pulsebay::nettop
