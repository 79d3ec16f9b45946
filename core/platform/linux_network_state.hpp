#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/strand.hpp>
#include <sdbus-c++/TypeTraits.h>

#include "platform/dynamic_store.hpp"
#include "platform/linux_store_state.hpp"
#include "platform/path_monitor.hpp"
#include "platform/rtnetlink.hpp"

namespace sdbus {
class IConnection;
}

namespace pulsebay {

// The live network state of the namespace it is started in: the kernel's links, addresses and
// routes (re-read whenever rtnetlink announces a change of links, addresses or routes, and after a
// lost notice), the resolver services' DNS (re-read when resolved or NetworkManager announce a
// property change, or resolv.conf is replaced). Everything runs on its strand; listeners are called
// there after a re-read that changed what they see.
class LinuxNetworkState : public std::enable_shared_from_this<LinuxNetworkState> {
 public:
  using Executor = asio::strand<asio::any_io_executor>;

  struct Options {
    // Public addresses whose routes tell the primary interface; no packet is sent to them.
    std::string ipv4Target = "1.1.1.1";
    std::string ipv6Target = "2606:4700:4700::1111";
    std::filesystem::path resolvConf = "/etc/resolv.conf";
    bool useBus = true;                      // read resolved and NetworkManager over D-Bus
    std::optional<std::string> busAddress;   // absent: the system bus
    LinkHardwareProbe hardware = sysfsLinkHardware;
    // Asked at every re-read for links' DNS servers beside the resolver services' (see addLinkDNS);
    // empty: the services' reading alone. A change it reports is seen at the next re-read.
    LinkDNSSource linkDNS;
  };

  static std::shared_ptr<LinuxNetworkState> make(Executor executor, Options options);
  ~LinuxNetworkState();

  // Opens the notice sources and reads once; later calls do nothing. Call on the strand.
  void start();
  void setStoreListener(std::function<void()> listener) { storeListener_ = std::move(listener); }
  void setPathListener(std::function<void(NetworkPath)> listener) { pathListener_ = std::move(listener); }

  const StoreState& store() const { return store_; }
  const NetworkPath& path() const { return path_; }
  const Executor& executor() const { return executor_; }

  LinuxNetworkState(Executor executor, Options options);

 private:
  void refresh(bool notify);
  void scheduleRefresh();
  void waitForNetlink();
  void waitForResolvConf();

  Executor executor_;
  Options options_;
  bool started_ = false;
  bool refreshPending_ = false;
  std::unique_ptr<rtnl::Socket> requests_;
  std::optional<asio::posix::stream_descriptor> netlink_;
  std::optional<asio::posix::stream_descriptor> inotify_;
  std::vector<std::string> resolvConfNames_;
  // Two connections, so that an sd-bus connection is never used by two threads at once: one that
  // only this strand calls on, one whose own thread delivers the change signals.
  std::unique_ptr<sdbus::IConnection> bus_;
  std::unique_ptr<sdbus::IConnection> watchBus_;
  std::vector<sdbus::Slot> busWatches_;
  StoreState store_;
  NetworkPath path_;
  std::function<void()> storeListener_;
  std::function<void(NetworkPath)> pathListener_;
};

// The configuration store over the live state.
class LinuxDynamicStore final : public DynamicStore {
 public:
  explicit LinuxDynamicStore(std::shared_ptr<LinuxNetworkState> state) : state_(std::move(state)) {}
  StoreState read() const override { return state_->store(); }
  void start(std::function<void()> changed) override;

 private:
  std::shared_ptr<LinuxNetworkState> state_;
};

// The path monitor over the live state: delivers the current path once started, then each change.
class LinuxPathMonitor final : public PathMonitor {
 public:
  explicit LinuxPathMonitor(std::shared_ptr<LinuxNetworkState> state) : state_(std::move(state)) {}
  void start(std::function<void(NetworkPath)> update) override;
  void cancel() override;

 private:
  std::shared_ptr<LinuxNetworkState> state_;
};

}  // namespace pulsebay
