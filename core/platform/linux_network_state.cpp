/*
 * Keeps a cached StoreState and NetworkPath current by reading everything again whenever something
 * announces a change. Netlink, inotify and D-Bus notices all end in scheduleRefresh, which folds a
 * burst into one posted refresh. refresh builds a new reading, compares both derived values with
 * the cached ones and calls the listeners of those that differ. start opens the notice sources
 * before the first reading, so that a change in between isn't missed. The store and monitor
 * classes share one state object, and pending callbacks hold it weakly so they don't prolong its
 * life.
 */
#include "platform/linux_network_state.hpp"

#include <linux/rtnetlink.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <asio/post.hpp>
#include <sdbus-c++/sdbus-c++.h>

#include "platform/dns_configuration_reader.hpp"
#include "platform/network_manager_client.hpp"
#include "platform/resolved_client.hpp"

namespace pulsebay {
namespace {

// A routing-netlink socket that receives the kernel's notices of link, address and route changes.
int openNetlinkNotices() {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0) {
    ::close(fd);
    // start takes -1 as "no netlink notices" and goes on with its other sources.
    return -1;
  }
  return fd;
}

}  // namespace

LinuxNetworkState::LinuxNetworkState(Executor executor, Options options)
    : executor_(std::move(executor)), options_(std::move(options)) {}

// The object must be owned by a shared_ptr before start runs: on any other object weak_from_this
// gives an empty pointer, and each callback would return without doing anything.
std::shared_ptr<LinuxNetworkState> LinuxNetworkState::make(Executor executor, Options options) {
  return std::make_shared<LinuxNetworkState>(std::move(executor), std::move(options));
}

LinuxNetworkState::~LinuxNetworkState() {
  // Stop the bus thread first: it may be delivering a signal through one of the slots cleared
  // next.
  if (watchBus_) watchBus_->leaveEventLoop();
  busWatches_.clear();
}

void LinuxNetworkState::start() {
  if (started_) return;
  started_ = true;
  requests_ = std::make_unique<rtnl::Socket>();

  if (const int fd = openNetlinkNotices(); fd >= 0) {
    netlink_.emplace(executor_, fd);
    waitForNetlink();
  }

  // resolv.conf is usually replaced, not rewritten, and is often a link into /run: watch the
  // folders of both the name and its target.
  if (const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); fd >= 0) {
    std::error_code error;
    std::vector<std::filesystem::path> files{options_.resolvConf};
    // With the error_code overload a missing resolv.conf doesn't throw; then just the folder of
    // the configured name is watched.
    const auto target = std::filesystem::canonical(options_.resolvConf, error);
    if (!error && target != options_.resolvConf) files.push_back(target);
    bool watching = false;
    for (const auto& file : files) {
      resolvConfNames_.push_back(file.filename().string());
      const auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
      // The watch is on the folder because one on the file would stay with the old inode after a
      // replacement. One successful watch is enough to keep the descriptor.
      watching |= ::inotify_add_watch(fd, folder.c_str(),
                                      IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE) >= 0;
    }
    if (watching) {
      // From here the stream descriptor owns fd and closes it; the other branch has to close it by
      // hand.
      inotify_.emplace(executor_, fd);
      waitForResolvConf();
    } else {
      ::close(fd);
    }
  }

  if (options_.useBus) {
    auto connect = [this] {
      return options_.busAddress ? sdbus::createSessionBusConnectionWithAddress(*options_.busAddress)
                                 : sdbus::createSystemBusConnection();
    };
    try {
      bus_ = connect();
      watchBus_ = connect();
      std::weak_ptr<LinuxNetworkState> weak = weak_from_this();
      // Runs on the bus connection's own thread, so it only posts to the strand: refreshPending_
      // has no lock and must not be touched from here.
      auto changed = [weak, executor = executor_] {
        asio::post(executor, [weak] {
          if (auto self = weak.lock()) self->scheduleRefresh();
        });
      };
      for (auto& slot : ResolvedClient(*watchBus_).watch(changed)) busWatches_.push_back(std::move(slot));
      for (auto& slot : NetworkManagerClient(*watchBus_).watch(changed)) busWatches_.push_back(std::move(slot));
      // Started after the watches are registered; until then this thread is the only user of the
      // connection.
      watchBus_->enterEventLoopAsync();
    } catch (const sdbus::Error&) {
      // Slots go before the connection they belong to. If either connection or a watch fails, both
      // connections are dropped, and refresh then passes a null bus to the DNS reader.
      busWatches_.clear();
      watchBus_.reset();
      bus_.reset();
    }
  }
  refresh(false);
}

void LinuxNetworkState::waitForNetlink() {
  std::weak_ptr<LinuxNetworkState> weak = weak_from_this();
  netlink_->async_wait(asio::posix::stream_descriptor::wait_read, [weak](const std::error_code& error) {
    auto self = weak.lock();
    // A destroyed descriptor also ends its wait with an error, so the chain of waits stops here.
    if (!self || error || !self->netlink_) return;
    // The notices only say that something changed; everything is read again. A lost notice
    // (ENOBUFS) is handled the same way.
    std::array<char, 16384> buffer;
    for (;;) {
      // Read until the socket is empty, so that many queued notices cost a single refresh.
      const ssize_t got = ::recv(self->netlink_->native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == ENOBUFS) continue;
      if (got <= 0) break;
    }
    self->scheduleRefresh();
    // A wait fires once; without this call later notices would go unseen.
    self->waitForNetlink();
  });
}

void LinuxNetworkState::waitForResolvConf() {
  std::weak_ptr<LinuxNetworkState> weak = weak_from_this();
  inotify_->async_wait(asio::posix::stream_descriptor::wait_read, [weak](const std::error_code& error) {
    auto self = weak.lock();
    if (!self || error || !self->inotify_) return;
    // The bytes are read in place as inotify_event records, which need that type's alignment.
    alignas(inotify_event) std::array<char, 4096> buffer;
    bool relevant = false;
    for (;;) {
      const ssize_t got = ::read(self->inotify_->native_handle(), buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        const std::string name = event->len ? std::string(event->name) : std::string();
        for (const auto& watched : self->resolvConfNames_) relevant |= name == watched;
        // An overflow record has no name and means events were lost, perhaps one for resolv.conf,
        // so it counts as a change.
        relevant |= (event->mask & IN_Q_OVERFLOW) != 0;
        // Records vary in length: "resolv.conf" is padded to a len of 16, so with the 16-byte
        // header the next record starts 32 bytes on.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (relevant) self->scheduleRefresh();
    self->waitForResolvConf();
  });
}

void LinuxNetworkState::scheduleRefresh() {
  if (refreshPending_) return;
  refreshPending_ = true;
  std::weak_ptr<LinuxNetworkState> weak = weak_from_this();
  asio::post(executor_, [weak] {
    if (auto self = weak.lock()) {
      // Cleared before the reading, so a notice handled after it can post another one.
      self->refreshPending_ = false;
      self->refresh(true);
    }
  });
}

void LinuxNetworkState::refresh(bool notify) {
  LinuxNetworkReading reading;
  reading.tables = requests_->tables();
  reading.routeIPv4 = requests_->routeTo(options_.ipv4Target);
  reading.routeIPv6 = requests_->routeTo(options_.ipv6Target);
  const auto& links = reading.tables.links;
  DNSConfigurationReader dns(bus_.get(), options_.resolvConf);
  // Names come from the links just read, so DNS and tables in one reading agree; an unknown index
  // gives an empty name.
  reading.dns = dns.read([&links](int index) {
    for (const auto& link : links) {
      if (link.index == index) return link.name;
    }
    return std::string();
  });
  if (options_.linkDNS) addLinkDNS(reading, options_.linkDNS());

  StoreState store = storeStateOf(reading);
  NetworkPath path = pathOf(reading, options_.hardware);
  // Compared before the moves below, and both values are replaced before a listener runs, so a
  // listener sees the new store and path together.
  const bool storeChanged = store != store_;
  const bool pathChanged = path != path_;
  store_ = std::move(store);
  path_ = std::move(path);
  if (!notify) return;
  if (storeChanged && storeListener_) storeListener_();
  if (pathChanged && pathListener_) pathListener_(path_);
}

void LinuxDynamicStore::start(std::function<void()> changed) {
  // Set before start so no later change is missed; the first reading itself calls no listener.
  state_->setStoreListener(std::move(changed));
  state_->start();
}

void LinuxPathMonitor::start(std::function<void(NetworkPath)> update) {
  state_->start();
  // Passed as a copy, since the posted first delivery below takes the original.
  state_->setPathListener(update);
  // The first path is delivered right after the start, as a change would be.
  std::weak_ptr<LinuxNetworkState> weak = state_;
  asio::post(state_->executor(), [weak, update = std::move(update)] {
    if (auto state = weak.lock()) update(state->path());
  });
}

// An empty function fails the test in refresh; the shared state keeps running for its other users.
void LinuxPathMonitor::cancel() { state_->setPathListener({}); }

}  // namespace pulsebay
