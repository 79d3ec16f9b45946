#include "nettop_sample.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "owner_cache.hpp"
#include "process_sockets.hpp"
#include "socket_table.hpp"
#include "tools/nettop_writer.hpp"

namespace pulsebay::nettop {

namespace {

// The owner of each socket of the table: the lowest pid among the processes read that hold it.
class Owners {
 public:
  explicit Owners(const SocketTable& table) : table_(table) {}
  void claim(pid_t pid, ino_t inode) {
    if (table_.find(inode) == table_.end()) return;
    const auto [at, added] = ownerOf_.emplace(inode, pid);
    if (!added && pid < at->second) at->second = pid;
  }
  bool owned(ino_t inode) const { return ownerOf_.count(inode) > 0; }
  std::size_t size() const { return ownerOf_.size(); }
  // The sockets of each owner, in ascending pid order, each in the order the table's
  // lookups give (ascending inode).
  std::map<pid_t, std::vector<ino_t>> byOwner() const {
    std::map<pid_t, std::vector<ino_t>> out;
    for (const auto& [inode, pid] : ownerOf_) out[pid].push_back(inode);
    for (auto& [pid, inodes] : out) std::sort(inodes.begin(), inodes.end());
    return out;
  }

 private:
  const SocketTable& table_;
  std::unordered_map<ino_t, pid_t> ownerOf_;
};

// Finds the owners of the table's sockets, reading as few processes as the cache allows, and
// leaves in `cache` what the next sample should know.
Owners findOwners(const SocketTable& table, std::optional<OwnerCache>& cache) {
  Owners owners(table);
  const auto now = secondsSinceBoot();
  const bool fresh = cache && now >= cache->scannedAt && now - cache->scannedAt < OwnerCache::rescanAfter;
  std::unordered_set<ino_t> unowned;
  std::vector<pid_t> known;  // owners still alive, read first when a socket is new
  if (fresh) {
    for (const auto& owner : cache->owners) {
      if (readStartTime(owner.pid) != owner.start) continue;
      known.push_back(owner.pid);
      for (const ino_t inode : owner.sockets) owners.claim(owner.pid, inode);
    }
    for (const ino_t inode : cache->unowned) {
      if (table.count(inode)) unowned.insert(inode);
    }
  }
  const auto unknown = [&] {
    std::size_t count = 0;
    for (const auto& entry : table) count += !owners.owned(entry.first) && !unowned.count(entry.first);
    return count;
  };

  bool complete = false;
  std::vector<pid_t> listed;
  if (!fresh || unknown() > 0) {
    listed = listProcesses();
    std::vector<pid_t> first;
    std::vector<pid_t> rest;
    if (fresh) {
      // The known owners and the processes started since the last look, then everyone else.
      std::unordered_set<pid_t> seen(cache->seen.begin(), cache->seen.end());
      std::unordered_set<pid_t> owning(known.begin(), known.end());
      for (const pid_t pid : listed) (owning.count(pid) || !seen.count(pid) ? first : rest).push_back(pid);
    } else {
      rest = listed;
    }
    const auto look = [&](const std::vector<pid_t>& pids) {
      for (const pid_t pid : pids) {
        if (owners.size() == table.size()) return;  // the rest could only name counted sockets
        if (const auto process = readProcess(pid)) {
          for (const ino_t inode : process->sockets) owners.claim(pid, inode);
        }
      }
    };
    look(first);
    if (unknown() > 0 || !fresh) {
      look(rest);
      complete = true;
    }
  }

  OwnerCache next;
  next.scannedAt = complete ? now : cache->scannedAt;
  if (complete) {
    next.seen = listed;
    for (const auto& entry : table) {
      if (!owners.owned(entry.first)) next.unowned.push_back(entry.first);
    }
  } else {
    next.seen = cache->seen;
    next.seen.insert(next.seen.end(), listed.begin(), listed.end());
    std::sort(next.seen.begin(), next.seen.end());
    next.seen.erase(std::unique(next.seen.begin(), next.seen.end()), next.seen.end());
    next.unowned.assign(unowned.begin(), unowned.end());
  }
  std::sort(next.unowned.begin(), next.unowned.end());
  std::unordered_map<pid_t, std::uint64_t> starts;
  if (cache) {
    for (const auto& owner : cache->owners) starts.emplace(owner.pid, owner.start);
  }
  for (auto& [pid, inodes] : owners.byOwner()) {
    const auto start = starts.find(pid);
    const bool checked = start != starts.end() && std::find(known.begin(), known.end(), pid) != known.end();
    const std::optional<std::uint64_t> started = checked ? std::optional(start->second) : readStartTime(pid);
    if (started) next.owners.push_back({pid, *started, std::move(inodes), {}, {}});
  }
  cache = std::move(next);
  return owners;
}

// What the previous sample's owners had counted on their connections that have closed since (the
// sockets no longer in the table), added to what they had closed before, by pid with its start time.
std::map<pid_t, OwnerCache::Owner> closedSince(const std::vector<OwnerCache::Owner>& previous, const SocketTable& table) {
  std::map<pid_t, OwnerCache::Owner> closed;
  for (const auto& owner : previous) {
    OwnerCache::Owner carried{owner.pid, owner.start, {}, {}, owner.closed};
    for (std::size_t i = 0; i < owner.sockets.size() && i < owner.counts.size(); ++i) {
      if (table.count(owner.sockets[i])) continue;
      carried.closed.in += owner.counts[i].in;
      carried.closed.out += owner.counts[i].out;
    }
    closed.emplace(owner.pid, std::move(carried));
  }
  return closed;
}

// Gives the owners of the next cache their sockets' counts and what they closed, and keeps an owner
// whose connections have all closed for as long as it lives. The pids to write, with their sockets.
std::map<pid_t, std::vector<ino_t>> settleOwners(const Owners& owners, const SocketTable& table,
                                                 std::map<pid_t, OwnerCache::Owner> closed, OwnerCache& next) {
  auto byOwner = owners.byOwner();
  for (auto& owner : next.owners) {
    for (const ino_t inode : owner.sockets) {
      const auto& entry = table.at(inode);
      owner.counts.push_back({entry.bytesIn, entry.bytesOut});
    }
    const auto before = closed.find(owner.pid);
    if (before == closed.end()) continue;
    if (before->second.start == owner.start) owner.closed = before->second.closed;
    closed.erase(before);
  }
  for (auto& [pid, owner] : closed) {
    if (owner.closed == OwnerCache::Bytes{} || byOwner.count(pid) || readStartTime(pid) != owner.start) continue;
    byOwner.emplace(pid, std::vector<ino_t>());
    next.owners.push_back(std::move(owner));
  }
  std::sort(next.owners.begin(), next.owners.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return byOwner;
}

}  // namespace

std::optional<std::string> sample(const SampleOptions& options) {
  const auto table = readSockets();
  if (!table) return std::nullopt;

  std::string out;
  NettopWriter::appendHeader(out);
  const auto write = [&](pid_t pid, const std::vector<ino_t>& inodes, OwnerCache::Bytes closed) {
    const auto name = readName(pid);
    if (!name) return;  // gone meanwhile
    std::uint64_t bytesIn = closed.in;
    std::uint64_t bytesOut = closed.out;
    std::vector<const SocketEntry*> owned;
    for (const ino_t inode : inodes) {
      const auto found = table->find(inode);
      if (found == table->end()) continue;
      owned.push_back(&found->second);
      bytesIn += found->second.bytesIn;
      bytesOut += found->second.bytesOut;
    }
    NettopWriter::appendProcess(out, *name, pid, bytesIn, bytesOut);
    if (!options.connections) return;
    for (const auto* entry : owned) {
      NettopWriter::appendConnection(out, entry->proto(), entry->localText(), entry->remoteText(), entry->bytesIn,
                                     entry->bytesOut);
    }
  };
  if (options.pid) {
    if (const auto process = readProcess(*options.pid)) write(process->pid, process->sockets, {});
    return out;
  }
  const auto path = OwnerCache::path();
  std::optional<OwnerCache> cache;
  if (path) cache = OwnerCache::load(*path);
  auto closed = cache ? closedSince(cache->owners, *table) : std::map<pid_t, OwnerCache::Owner>();
  const Owners owners = findOwners(*table, cache);
  const auto toWrite = settleOwners(owners, *table, std::move(closed), *cache);
  for (const auto& [pid, inodes] : toWrite) {
    const auto kept = std::lower_bound(cache->owners.begin(), cache->owners.end(), pid,
                                       [](const OwnerCache::Owner& owner, pid_t p) { return owner.pid < p; });
    const bool known = kept != cache->owners.end() && kept->pid == pid;
    write(pid, inodes, known ? kept->closed : OwnerCache::Bytes{});
  }
  if (path) cache->save(*path);
  return out;
}

}  // namespace pulsebay::nettop
