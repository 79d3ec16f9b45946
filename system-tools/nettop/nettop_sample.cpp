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

  std::vector<ProcessSockets> processes;
  if (options.pid) {
    if (auto process = readProcess(*options.pid)) processes.push_back(std::move(*process));
  } else {
    processes = readProcesses();
  }

  std::string out;
  NettopWriter::appendHeader(out);
  std::unordered_set<ino_t> counted;
  std::vector<const SocketEntry*> owned;
  for (const auto& process : processes) {
    owned.clear();
    for (const ino_t inode : process.sockets) {
      const auto found = table->find(inode);
      if (found != table->end() && counted.insert(inode).second) owned.push_back(&found->second);
    }
    if (owned.empty() && !options.pid) continue;
    const auto name = readName(process.pid);
    if (!name) continue;  // gone meanwhile
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    for (const auto* entry : owned) {
      bytesIn += entry->bytesIn;
      bytesOut += entry->bytesOut;
    }
    NettopWriter::appendProcess(out, *name, process.pid, bytesIn, bytesOut);
    if (!options.connections) continue;
    for (const auto* entry : owned) {
      NettopWriter::appendConnection(out, entry->proto, entry->local, entry->remote, entry->bytesIn,
                                     entry->bytesOut);
    }
  }
  return out;
}

}  // namespace pulsebay::nettop
