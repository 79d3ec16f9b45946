// One direction of an emulated link, for the speed-test bed: packets routed into a TUN device are
// read, queued, sent at the link's rate, held for the one-way delay and written back into the same
// device, from where the router forwards them on. Compiled and started by scripts/netquality-bed.
//
//   link_emulator DEVICE RATE_BIT_S DELAY_MS QUEUE LOSS
//     QUEUE  fifo:SECONDS  a drop-tail queue holding SECONDS of the link's rate
//            fqcodel       flow queueing with CoDel (target 5 ms, interval 100 ms, quantum 1514,
//                          1024 flows, 10240 packets)
//     LOSS   the share of packets lost at random on arrival (0.05 is 5 %)
//
// Every tenth of a second it prints: seconds since start, IP bytes and TCP payload bytes delivered,
// packets dropped by the queue and by the loss, and the mean and largest queueing delay in
// milliseconds.
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Nanos = std::int64_t;

Nanos now() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

struct Packet {
  std::vector<std::uint8_t> bytes;
  Nanos arrived = 0;
  Nanos release = 0;
};

std::uint64_t tcpPayload(const std::vector<std::uint8_t>& p) {
  if (p.size() < 20 || (p[0] >> 4) != 4 || p[9] != 6) return 0;
  const std::size_t ipHeader = (p[0] & 0x0F) * 4u;
  const std::size_t total = (std::size_t{p[2]} << 8) | p[3];
  if (p.size() < ipHeader + 20 || total > p.size()) return 0;
  const std::size_t tcpHeader = (p[ipHeader + 12] >> 4) * 4u;
  return total > ipHeader + tcpHeader ? total - ipHeader - tcpHeader : 0;
}

std::uint32_t flowHash(const std::vector<std::uint8_t>& p) {
  std::uint32_t h = 2166136261u;
  const auto mix = [&](std::uint8_t b) { h = (h ^ b) * 16777619u; };
  if (p.size() >= 20 && (p[0] >> 4) == 4) {
    for (int i = 12; i < 20; ++i) mix(p[i]);  // addresses
    mix(p[9]);                                 // protocol
    const std::size_t ipHeader = (p[0] & 0x0F) * 4u;
    if ((p[9] == 6 || p[9] == 17) && p.size() >= ipHeader + 4) {
      for (std::size_t i = ipHeader; i < ipHeader + 4; ++i) mix(p[i]);  // ports
    }
  }
  return h;
}

// The queue in front of the link.
class Queue {
 public:
  virtual ~Queue() = default;
  // False when the packet was dropped.
  virtual bool enqueue(Packet packet) = 0;
  // The next packet to send at time `t`, or false when empty; `dropped` counts what CoDel dropped.
  virtual bool dequeue(Nanos t, Packet& out, std::uint64_t& dropped) = 0;
  virtual bool empty() const = 0;
};

class Fifo : public Queue {
 public:
  explicit Fifo(std::uint64_t limitBytes) : limit_(limitBytes) {}
  bool enqueue(Packet packet) override {
    if (bytes_ + packet.bytes.size() > limit_) return false;
    bytes_ += packet.bytes.size();
    packets_.push_back(std::move(packet));
    return true;
  }
  bool dequeue(Nanos, Packet& out, std::uint64_t&) override {
    if (packets_.empty()) return false;
    out = std::move(packets_.front());
    packets_.pop_front();
    bytes_ -= out.bytes.size();
    return true;
  }
  bool empty() const override { return packets_.empty(); }

 private:
  std::uint64_t limit_;
  std::uint64_t bytes_ = 0;
  std::deque<Packet> packets_;
};

// Flow queueing with CoDel on each flow, after RFC 8290 and RFC 8289.
class FqCodel : public Queue {
 public:
  bool enqueue(Packet packet) override {
    Flow& flow = flows_[flowHash(packet.bytes) % flows_.size()];
    flow.bytes += packet.bytes.size();
    flow.packets.push_back(std::move(packet));
    ++count_;
    if (!flow.listed) {
      flow.listed = true;
      flow.deficit = quantum;
      newFlows_.push_back(&flow);
    }
    if (count_ > limitPackets) {  // drop from the head of the fattest flow
      Flow* fattest = &*std::max_element(flows_.begin(), flows_.end(),
                                         [](const Flow& a, const Flow& b) { return a.bytes < b.bytes; });
      fattest->bytes -= fattest->packets.front().bytes.size();
      fattest->packets.pop_front();
      --count_;
      return false;
    }
    return true;
  }

  bool dequeue(Nanos t, Packet& out, std::uint64_t& dropped) override {
    for (;;) {
      std::list<Flow*>* list = !newFlows_.empty() ? &newFlows_ : !oldFlows_.empty() ? &oldFlows_ : nullptr;
      if (list == nullptr) return false;
      Flow* flow = list->front();
      if (flow->deficit <= 0) {
        flow->deficit += quantum;
        list->pop_front();
        oldFlows_.push_back(flow);
        continue;
      }
      if (!codelDequeue(*flow, t, out, dropped)) {
        list->pop_front();
        if (list == &newFlows_ && !oldFlows_.empty()) {
          oldFlows_.push_back(flow);
        } else {
          flow->listed = false;
        }
        continue;
      }
      flow->deficit -= static_cast<std::int64_t>(out.bytes.size());
      return true;
    }
  }

  bool empty() const override { return count_ == 0; }

 private:
  static constexpr std::int64_t quantum = 1514;
  static constexpr std::size_t limitPackets = 10240;
  static constexpr Nanos target = 5'000'000;
  static constexpr Nanos interval = 100'000'000;
  static constexpr std::uint64_t mtu = 1514;

  struct Flow {
    std::deque<Packet> packets;
    std::uint64_t bytes = 0;
    std::int64_t deficit = 0;
    bool listed = false;
    // CoDel state
    bool dropping = false;
    std::uint32_t count = 0;
    std::uint32_t lastCount = 0;
    Nanos firstAbove = 0;
    Nanos dropNext = 0;
  };

  bool pop(Flow& flow, Packet& out) {
    if (flow.packets.empty()) return false;
    out = std::move(flow.packets.front());
    flow.packets.pop_front();
    flow.bytes -= out.bytes.size();
    --count_;
    return true;
  }

  static Nanos controlLaw(Nanos t, std::uint32_t count) {
    return t + static_cast<Nanos>(static_cast<double>(interval) / std::sqrt(static_cast<double>(count)));
  }

  static bool okToDrop(Flow& flow, const Packet& packet, Nanos t) {
    if (t - packet.arrived < target || flow.bytes <= mtu) {
      flow.firstAbove = 0;
      return false;
    }
    if (flow.firstAbove == 0) {
      flow.firstAbove = t + interval;
      return false;
    }
    return t >= flow.firstAbove;
  }

  bool codelDequeue(Flow& flow, Nanos t, Packet& out, std::uint64_t& dropped) {
    if (!pop(flow, out)) {
      flow.dropping = false;
      return false;
    }
    bool drop = okToDrop(flow, out, t);
    if (flow.dropping) {
      if (!drop) {
        flow.dropping = false;
      } else {
        while (t >= flow.dropNext && flow.dropping) {
          ++dropped;
          ++flow.count;
          if (!pop(flow, out)) {
            flow.dropping = false;
            return false;
          }
          if (!okToDrop(flow, out, t)) {
            flow.dropping = false;
          } else {
            flow.dropNext = controlLaw(flow.dropNext, flow.count);
          }
        }
      }
    } else if (drop) {
      ++dropped;
      if (!pop(flow, out)) return false;
      drop = okToDrop(flow, out, t);
      flow.dropping = true;
      const std::uint32_t delta = flow.count - flow.lastCount;
      flow.count = (delta > 1 && t - flow.dropNext < 16 * interval) ? delta : 1;
      flow.dropNext = controlLaw(t, flow.count);
      flow.lastCount = flow.count;
    }
    return true;
  }

  std::vector<Flow> flows_ = std::vector<Flow>(1024);
  std::list<Flow*> newFlows_;
  std::list<Flow*> oldFlows_;
  std::size_t count_ = 0;
};

int openTun(const char* name) {
  const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
  if (ioctl(fd, TUNSETIFF, &request) != 0) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: link_emulator DEVICE RATE_BIT_S DELAY_MS fifo:SECONDS|fqcodel LOSS\n");
    return 2;
  }
  const double rate = std::atof(argv[2]);
  const Nanos delay = static_cast<Nanos>(std::atof(argv[3]) * 1e6);
  const std::string queueKind = argv[4];
  const double loss = std::atof(argv[5]);
  std::unique_ptr<Queue> queue;
  if (queueKind.rfind("fifo:", 0) == 0) {
    queue = std::make_unique<Fifo>(static_cast<std::uint64_t>(rate / 8 * std::atof(queueKind.c_str() + 5)));
  } else if (queueKind == "fqcodel") {
    queue = std::make_unique<FqCodel>();
  } else {
    std::fprintf(stderr, "link_emulator: unknown queue %s\n", queueKind.c_str());
    return 2;
  }
  const int tun = openTun(argv[1]);
  if (tun < 0) {
    std::perror("link_emulator: /dev/net/tun");
    return 1;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);

  const Nanos start = now();
  Nanos linkFree = start;
  Nanos busySince = -1;  // when the queue last went from empty to not empty
  std::deque<Packet> inFlight;
  std::uint64_t ipBytes = 0, payload = 0, queueDrops = 0, lossDrops = 0, delaySamples = 0;
  double delaySum = 0, delayMax = 0;
  constexpr Nanos reportEvery = 100'000'000;
  Nanos nextReport = start + reportEvery;
  std::vector<std::uint8_t> buffer(65536);

  for (;;) {
    Nanos t = now();
    Nanos wake = nextReport;
    if (!queue->empty()) wake = std::min(wake, std::max(linkFree, busySince));
    if (!inFlight.empty()) wake = std::min(wake, inFlight.front().release);
    const Nanos wait = std::max<Nanos>(0, wake - t);
    timespec timeout{static_cast<time_t>(wait / 1'000'000'000), static_cast<long>(wait % 1'000'000'000)};
    pollfd entry{tun, POLLIN, 0};
    ppoll(&entry, 1, &timeout, nullptr);
    t = now();
    for (int i = 0; i < 256; ++i) {
      const ssize_t got = read(tun, buffer.data(), buffer.size());
      if (got <= 0) break;
      if (loss > 0 && uniform(random) < loss) {
        ++lossDrops;
        continue;
      }
      Packet packet{std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + got), t, 0};
      const bool wasEmpty = queue->empty();
      if (!queue->enqueue(std::move(packet))) {
        ++queueDrops;
      } else if (wasEmpty) {
        busySince = t;
      }
    }
    // The link sends back to back while there is something queued; a packet starts when the link is
    // free and the packet is there, whichever is later, however late this loop woke.
    while (!queue->empty()) {
      const Nanos begin = std::max(linkFree, busySince);
      if (begin > t) break;
      Packet packet;
      if (!queue->dequeue(begin, packet, queueDrops)) break;
      const double sojourn = static_cast<double>(begin - packet.arrived) / 1e6;
      delaySum += std::max(0.0, sojourn);
      delayMax = std::max(delayMax, sojourn);
      ++delaySamples;
      linkFree = begin + static_cast<Nanos>(static_cast<double>(packet.bytes.size()) * 8e9 / rate);
      packet.release = linkFree + delay;
      inFlight.push_back(std::move(packet));
      busySince = queue->empty() ? -1 : std::max(busySince, begin);
    }
    while (!inFlight.empty() && inFlight.front().release <= t) {
      const auto& bytes = inFlight.front().bytes;
      if (write(tun, bytes.data(), bytes.size()) > 0) {
        ipBytes += bytes.size();
        payload += tcpPayload(bytes);
      }
      inFlight.pop_front();
    }
    if (t >= nextReport) {
      std::printf("%.1f %llu %llu %llu %llu %.2f %.2f\n", static_cast<double>(nextReport - start) / 1e9,
                  static_cast<unsigned long long>(ipBytes), static_cast<unsigned long long>(payload),
                  static_cast<unsigned long long>(queueDrops), static_cast<unsigned long long>(lossDrops),
                  delaySamples ? delaySum / static_cast<double>(delaySamples) : 0.0, delayMax);
      ipBytes = payload = queueDrops = lossDrops = delaySamples = 0;
      delaySum = delayMax = 0;
      nextReport += reportEvery;
    }
  }
}
