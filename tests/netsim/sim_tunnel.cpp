/*
 * Carries packets between two tun devices, one in the client namespace and one in the router's, on
 * a thread of its own. start() makes the devices and the routes that lead traffic into them before
 * the thread runs; set() changes stall, loss and delay while it does. A packet read from one
 * device is written to the other, at once or after waiting in a queue that both directions share.
 * The devices aren't persistent, so closing their descriptors in the destructor removes them and
 * their routes.
 */
#include "netsim/sim_tunnel.hpp"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

namespace pulsebay::netsim {

namespace {

// A tun device named `name` in the namespace at `path` (layer 3, no packet header); -1 on failure.
int openTun(const std::string& path, const std::string& name) {
  netns_testing::Inside inside(path);
  if (!inside.entered()) return -1;
  const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  // The request is zeroed and one byte is left over, so the name always ends in a zero; it holds
  // at most 15 characters.
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  if (ioctl(fd, TUNSETIFF, &request) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool SimTunnel::start(const netns_testing::TestNamespace& client, const netns_testing::TestNamespace& router,
                      const std::string& clientDevice, const std::string& routerDevice, bool split,
                      std::string& whyNot) {
  fds_[0] = openTun(client.path(), clientDevice);
  fds_[1] = openTun(router.path(), routerDevice);
  if (fds_[0] < 0 || fds_[1] < 0 || pipe2(stopPipe_, O_CLOEXEC) != 0) {
    whyNot = "cannot make tun devices inside the simulated network's namespaces";
    return false;
  }
  // The two /1 routes together cover every IPv4 address and win over the default route as the
  // longer prefixes, without replacing it. A split tunnel takes only its own network. The router's
  // /32 route sends the answers back through the tunnel.
  const bool routed =
      client.run({"ip", "addr", "add", std::string(kTunnelAddress) + "/32", "dev", clientDevice}) &&
      client.run({"ip", "link", "set", clientDevice, "up"}) &&
      (split ? client.run({"ip", "route", "add", kTunnelNetwork, "dev", clientDevice})
             : client.run({"ip", "route", "add", "0.0.0.0/1", "dev", clientDevice}) &&
                   client.run({"ip", "route", "add", "128.0.0.0/1", "dev", clientDevice})) &&
      router.run({"ip", "link", "set", routerDevice, "up"}) &&
      router.run({"ip", "route", "add", std::string(kTunnelAddress) + "/32", "dev", routerDevice});
  if (!routed) {
    whyNot = "cannot route the simulated network's traffic into its tunnel";
    return false;
  }
  thread_ = std::thread([this] { carry(); });
  return true;
}

SimTunnel::~SimTunnel() {
  // The thread is joined first, so it never reads or writes a closed device; packets still held
  // are dropped.
  if (thread_.joinable()) {
    const char stop = 1;
    (void)!write(stopPipe_[1], &stop, 1);
    thread_.join();
  }
  for (const int fd : {fds_[0], fds_[1], stopPipe_[0], stopPipe_[1]}) {
    if (fd >= 0) close(fd);
  }
}

void SimTunnel::set(bool stalled, double loss, double delayMs) {
  stalled_ = stalled;
  loss_ = loss;
  delayMs_ = delayMs;
}

void SimTunnel::carry() {
  using Clock = std::chrono::steady_clock;
  struct Held {
    Clock::time_point due;
    int to;
    std::vector<unsigned char> bytes;
  };
  std::deque<Held> held;  // in the order the packets came, so a slowed tunnel reorders nothing
  std::mt19937 random(20261217);  // the same draws in every run
  std::uniform_real_distribution<double> draw(0, 1);
  unsigned char packet[65536];
  while (true) {
    int timeout = -1;
    if (!held.empty()) {
      // Rounded up so that a fraction of a millisecond doesn't make poll spin; overdue packets
      // give 0.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(held.front().due - Clock::now()).count();
      timeout = static_cast<int>(std::max<std::int64_t>(wait, 0));
    }
    pollfd fds[3] = {{stopPipe_[0], POLLIN, 0}, {fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
    if (poll(fds, 3, timeout) < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    for (int side = 0; side < 2; ++side) {
      if (!(fds[1 + side].revents & POLLIN)) continue;
      const ssize_t got = read(fds_[side], packet, sizeof packet);
      // A stalled tunnel still reads its packets, then drops them. Draws lie from 0 up to but not
      // including 1, so a loss of 0 drops nothing and a loss of 1 drops everything.
      if (got <= 0 || stalled_ || draw(random) < loss_) continue;
      const double delayMs = delayMs_;
      // Without a delay a packet goes straight through only when none is held. If the delay falls
      // from 200 ms to 0, new packets queue behind the older ones instead of overtaking them.
      if (delayMs <= 0 && held.empty()) {
        (void)!write(fds_[1 - side], packet, static_cast<std::size_t>(got));
        continue;
      }
      const auto delay = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(delayMs));
      held.push_back({Clock::now() + delay, 1 - side, std::vector<unsigned char>(packet, packet + got)});
    }
    const auto now = Clock::now();
    // Only the front is checked, so a packet due earlier waits for those before it. A stall that
    // began in the meantime also drops packets whose time has come.
    while (!held.empty() && held.front().due <= now) {
      if (!stalled_) (void)!write(fds_[held.front().to], held.front().bytes.data(), held.front().bytes.size());
      held.pop_front();
    }
  }
}

}  // namespace pulsebay::netsim
