/*
 * Builds a small internet from three network namespaces (client, router, internet) joined by veth
 * pairs, and makes it behave as the scenario tells. SimNetwork::create runs build, which links the
 * namespaces, makes the run's folder, starts the servers and applies second 0. After that, advance
 * is to be called with rising times: each call turns the phases in force into nftables rules and
 * server settings, then carries out the events that have come due. Namespaces and files are
 * registered along the way so that a signal handler can remove them, and the destructor takes them
 * off that list again.
 */
#include "netsim/sim_network.hpp"

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

namespace pulsebay::netsim {

namespace {

// The namespaces of this process, for the signal handler: it unmounts and unlinks them (what
// `ip netns delete` does) with async-signal-safe calls only, then lets the signal end the process.
constexpr std::size_t kSlots = 24;
// A zero first byte marks a free slot. One network takes ten slots, three for its namespaces and
// seven for kFolderFiles, so 24 slots hold two networks at once.
std::array<std::array<char, 128>, kSlots> registered{};
std::atomic<bool> handlerInstalled{false};

std::array<char, 128> registeredFolder{};  // emptied of its files, then removed

// What the run's folder may hold, a folder's files before the folder.
constexpr const char* kFolderFiles[] = {"resolv.conf",        "resolv.conf.next",
                                        "router.nft",         "internet.nft",
                                        "trusted-roots.pem",  "distribution-roots/root.pem",
                                        "distribution-roots"};

void removeRegistered(int signal) {
  // Slots are filled from the front, so this order follows kFolderFiles: root.pem goes before the
  // folder that holds it, which rmdir can remove only once it is empty.
  for (auto& path : registered) {
    if (path[0] == 0) continue;
    umount2(path.data(), MNT_DETACH);  // fails harmlessly for the folder's files
    if (unlink(path.data()) != 0) rmdir(path.data());  // a folder inside the folder
  }
  if (registeredFolder[0] != 0) rmdir(registeredFolder.data());
  ::signal(signal, SIG_DFL);
  // With the default action restored, the same signal now ends the process, so its parent sees the
  // real cause of death.
  raise(signal);
}

void registerPath(const std::string& path) {
  // The exchange lets just one caller install the handlers, even if two threads register their
  // first path together.
  if (!handlerInstalled.exchange(true)) {
    ::signal(SIGINT, removeRegistered);
    ::signal(SIGTERM, removeRegistered);
  }
  for (auto& slot : registered) {
    // The path and its closing zero must fit in 128 bytes. A longer path, or one that comes when
    // all slots are taken, is not registered, and the signal handler will not remove it.
    if (slot[0] != 0 || path.size() >= slot.size()) continue;
    std::memcpy(slot.data(), path.c_str(), path.size() + 1);
    return;
  }
}

void forgetPath(const std::string& path) {
  for (auto& slot : registered) {
    if (path == slot.data()) slot[0] = 0;
  }
}

// Folders of earlier runs whose process no longer exists ("netsim-<pid>-<n>").
void removeStaleFolders(const std::filesystem::path& parent) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("netsim-", 0) != 0 || !entry.is_directory(error)) continue;
    int pid = 0;
    // Parsing starts after the seven characters of "netsim-" and must stop at a dash:
    // "netsim-4711-0" gives 4711, while "netsim-x" and "netsim-4711" are left alone. This
    // process's own folders are skipped because another network may be using them.
    const auto [end, failure] = std::from_chars(name.data() + 7, name.data() + name.size(), pid);
    if (failure != std::errc() || end == name.data() + name.size() || *end != '-' || pid == getpid()) continue;
    // Signal 0 sends nothing and just tests for the process. ESRCH is asked for by name because
    // kill also fails with EPERM, when the process exists but belongs to another user.
    if (kill(pid, 0) != 0 && errno == ESRCH) std::filesystem::remove_all(entry.path(), error);
  }
}

// One step of the splitmix64 generator. It holds no state, so equal inputs give equal outputs,
// while neighbouring inputs give values that look unrelated; unsigned overflow wraps and is part
// of the method.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::string ruleFile(const std::vector<std::string>& input, const std::vector<std::string>& forward) {
  // Deleting a table that does not exist is an error, so it is declared first. nft applies a file
  // as one transaction, so the old rules give way to the new without a gap and do not pile up.
  std::string text = "table ip netsim\ndelete table ip netsim\ntable ip netsim {\n";
  text += "  chain input {\n    type filter hook input priority 0; policy accept;\n";
  for (const auto& rule : input) text += "    " + rule + "\n";
  text += "  }\n  chain forward {\n    type filter hook forward priority 0; policy accept;\n";
  for (const auto& rule : forward) text += "    " + rule + "\n";
  text += "  }\n}\n";
  return text;
}

}  // namespace

std::unique_ptr<SimNetwork> SimNetwork::create(const Scenario& scenario, std::string& whyNot) {
  std::unique_ptr<SimNetwork> network(new SimNetwork(scenario));
  // On failure the half-built network is destroyed right here, so the destructor has to cope with
  // members that were not set yet.
  if (!network->build(whyNot)) return nullptr;
  return network;
}

bool SimNetwork::build(std::string& whyNot) {
  using netns_testing::TestNamespace;
  // Each namespace is attempted only if the one before it exists, so the single test of internet_
  // below covers a failure of any of the three.
  client_ = TestNamespace::create("simclient", whyNot);
  if (client_) registerPath(client_->path());
  if (client_) router_ = TestNamespace::create("simrouter", whyNot);
  if (router_) registerPath(router_->path());
  if (router_) internet_ = TestNamespace::create("siminternet", whyNot);
  if (!internet_) return false;
  registerPath(internet_->path());

  static std::atomic<int> serial{0};
  const int number = serial++;
  // Linux limits interface names to 15 characters, hence the shortened process id. Process 1234567
  // with number 0 gives "ns34567x0", and the longest name made from it, "tunns34567x0r" for the
  // tunnel's far end, has 13.
  const std::string base = fmt::format("ns{}x{}", getpid() % 100000, number);
  base_ = base;
  clientLink_ = base + "c";
  routerClientSide_ = base + "r";
  const std::string routerUplink = base + "u";
  const std::string internetLink = base + "i";
  // The chain stops at the first command that fails. Its order matters: a link needs its address
  // and must be up before a route through it is accepted, so the default routes come after both.
  const bool linked =
      client_->run({"ip", "link", "add", clientLink_, "type", "veth", "peer", "name", routerClientSide_, "netns",
                    router_->name()}) &&
      client_->run({"ip", "addr", "add", "198.51.100.2/24", "dev", clientLink_}) &&
      client_->run({"ip", "link", "set", clientLink_, "up"}) &&
      router_->run({"ip", "addr", "add", std::string(kRouterAddress) + "/24", "dev", routerClientSide_}) &&
      router_->run({"ip", "addr", "add", std::string(kSecondRouterAddress) + "/24", "dev", routerClientSide_}) &&
      router_->run({"ip", "link", "set", routerClientSide_, "up"}) &&
      router_->run({"ip", "link", "add", routerUplink, "type", "veth", "peer", "name", internetLink, "netns",
                    internet_->name()}) &&
      router_->run({"ip", "addr", "add", "203.0.113.1/24", "dev", routerUplink}) &&
      router_->run({"ip", "link", "set", routerUplink, "up"}) &&
      internet_->run({"ip", "addr", "add", "203.0.113.2/24", "dev", internetLink}) &&
      internet_->run({"ip", "link", "set", internetLink, "up"}) &&
      internet_->run({"ip", "route", "add", "default", "via", "203.0.113.1"}) &&
      internet_->run({"ip", "route", "add", "203.0.113.128/28", "via", "203.0.113.1"}) &&  // the tunnel's side
      client_->run({"ip", "route", "add", "default", "via", kRouterAddress});
  if (!linked) {
    whyNot = "cannot link the simulated network's namespaces with veth pairs";
    return false;
  }
  for (const char* address : {kInternetHosts[0], kInternetHosts[1], kInternetHosts[2], kDNSAddress,
                              kSecondDNSAddress, kWebAddress}) {
    // All these hosts share one link and one namespace and differ only by address, which is why
    // the rules in advance match on "ip daddr".
    if (!internet_->run({"ip", "addr", "add", std::string(address) + "/32", "dev", internetLink})) {
      whyNot = "cannot give the simulated internet its addresses";
      return false;
    }
  }
  // Without forwarding, the router's kernel would discard whatever is not addressed to itself, and
  // the client would reach nothing beyond it.
  if (!router_->setSysctl("net.ipv4.ip_forward", "1") || !client_->allowUnprivilegedPing()) {
    whyNot = "cannot set the simulated network's sysctls inside its namespaces";
    return false;
  }

  removeStaleFolders(std::filesystem::temp_directory_path());
  folder_ = std::filesystem::temp_directory_path() / fmt::format("netsim-{}-{}", getpid(), number);
  std::error_code error;
  // A folder left by an earlier process with this same id was skipped by removeStaleFolders, so it
  // is cleared here. create_directory sets `error` anew, so the test below is about that call
  // alone.
  std::filesystem::remove_all(folder_, error);
  std::filesystem::create_directory(folder_, error);
  if (error) {
    whyNot = "cannot make a folder for the client's resolv.conf";
    return false;
  }
  resolvConf_ = folder_ / "resolv.conf";
  // Registered before the files exist; for a missing file the handler's calls just fail.
  for (const char* file : kFolderFiles) registerPath((folder_ / file).string());
  if (folder_.string().size() < registeredFolder.size()) {
    std::memcpy(registeredFolder.data(), folder_.c_str(), folder_.string().size() + 1);
  }
  writeResolvConf({kDNSAddress});

  // Pings are answered by the kernel, at once, unless a phase gives the hop a delay or jitter: then
  // the namespace's kernel ignores them and the servers answer after the delay.
  const auto delayed = [](const Timeline& timeline) {
    // One delayed phase is enough to take the kernel out for the whole run; in the other phases
    // the servers answer with the delay of 0 that advance gives them.
    return std::any_of(timeline.phases.begin(), timeline.phases.end(),
                       [](const Phase& p) { return p.delayMs > 0 || p.jitterMs > 0; });
  };
  // The last argument of answerPings, 0 for the router and 1 for the internet, is the number
  // advance later passes to setPingDelay, so the two must agree.
  if (delayed(scenario_.router) &&
      (!router_->setSysctl("net.ipv4.icmp_echo_ignore_all", "1") ||
       !servers_.answerPings(router_->path(), {kRouterAddress, kSecondRouterAddress}, 0))) {
    whyNot = "cannot answer the router's pings from the test";
    return false;
  }
  if (delayed(scenario_.internet) &&
      (!internet_->setSysctl("net.ipv4.icmp_echo_ignore_all", "1") ||
       !servers_.answerPings(internet_->path(), {kInternetHosts[0], kInternetHosts[1], kInternetHosts[2]}, 1))) {
    whyNot = "cannot answer the internet hosts' pings from the test";
    return false;
  }
  const bool tunnels = std::any_of(scenario_.events.begin(), scenario_.events.end(),
                                  [](const Event& e) { return e.tunnelUp.value_or(false); });
  // Checked before the run, so that a machine without the device gives a clear reason now and not
  // a failed event in the middle of the story.
  if (tunnels && access("/dev/net/tun", R_OK | W_OK) != 0) {
    whyNot = "no /dev/net/tun here for the simulated VPN tunnel";
    return false;
  }
  if (!servers_.start(router_->path(), internet_->path(), whyNot)) return false;
  // This asks whether the scenario has "tls" at all, not for its value: "clear" is stored as false
  // and still starts the host.
  if (scenario_.tlsIntercepted) {
    tls_ = std::make_unique<SimTLS>();
    if (!tls_->start(internet_->path(), folder_, *scenario_.tlsIntercepted, whyNot)) return false;
  }
  advance(0);
  // advance stores a rule text only after nft accepted it, and ruleFile always writes at least the
  // table, so an empty string here means that the load failed.
  if (routerRules_.empty() || internetRules_.empty()) {
    whyNot = "cannot load nftables rules inside the simulated network's namespaces";
    return false;
  }
  return true;
}

SimNetwork::~SimNetwork() {
  std::error_code ignored;
  // The folder's name is still empty when build stopped before choosing it, and then there is
  // nothing to remove.
  if (!folder_.empty()) {
    registeredFolder[0] = 0;
    for (const char* file : kFolderFiles) forgetPath((folder_ / file).string());
    std::filesystem::remove_all(folder_, ignored);
  }
  // Any of these may be null after a build that failed early. Freeing the slots lets a later
  // network in this process use them.
  for (const auto* ns : {client_.get(), router_.get(), internet_.get()}) {
    if (ns) forgetPath(ns->path());
  }
}

std::optional<TrustFolders> SimNetwork::trustFolders() const {
  if (!tls_) return std::nullopt;
  return tls_->folders();
}

void SimNetwork::writeResolvConf(const std::vector<std::string>& servers) {
  // Replaced whole, the way resolver managers do, so that readers see one complete file.
  const auto next = folder_ / "resolv.conf.next";
  {
    // The enclosing block closes the stream, and so writes out its buffer, before the rename puts
    // the file in place.
    std::ofstream file(next);
    file << "# the simulated network's resolvers\n";
    for (const auto& server : servers) file << "nameserver " << server << "\n";
  }
  std::error_code ignored;
  std::filesystem::rename(next, resolvConf_, ignored);
}

// Loss works in slots of a tenth of a second, each dropped or passed as a whole: 12.34 s falls in
// slot 123. The draw depends on slot and salt alone, so a scenario loses the same slots in every
// run, and hops with different salts lose different ones. Seconds must not be negative.
bool SimNetwork::inLossySlot(double seconds, double loss, int salt) {
  if (loss <= 0) return false;
  const auto slot = static_cast<std::uint64_t>(std::floor(seconds * 10));
  // Multiplying by 8 leaves room for salts 0 to 7; a salt of 8 would repeat the next slot's draw
  // for salt 0. The shift leaves 53 bits, which a double holds exactly, so the draw lies from 0 to
  // just below 1 and a loss of 1 hits every slot.
  const double draw = static_cast<double>(mix(slot * 8 + static_cast<std::uint64_t>(salt)) >> 11) * 0x1.0p-53;
  return draw < loss;
}

// What a call sets stays in force until the next one, so calls must come at least every tenth of a
// second for each loss slot to have its own fate. Going back in time would not undo events already
// carried out.
void SimNetwork::advance(double seconds) {
  const Phase& router = scenario_.router.at(seconds);
  const Phase& dns = scenario_.dns.at(seconds);
  const Phase& internet = scenario_.internet.at(seconds);

  std::vector<std::string> routerInput;
  std::vector<std::string> routerForward;
  // Packets to the router pass the input hook and packets through it the forward hook, so silence
  // needs a rule in both; with the first alone, the internet would still answer.
  if (router.silent) {
    routerInput.push_back("ip daddr 198.51.100.0/24 drop");
    routerForward.push_back("drop");
  } else if (inLossySlot(seconds, router.loss, 1)) {
    routerInput.push_back("ip daddr 198.51.100.0/24 drop");
  } else {
    // Dropped, not refused: the client gets no reply and has to run into its own timeout.
    if (!router.ping) routerInput.push_back("icmp type echo-request drop");
    if (!router.tcp) routerInput.push_back("tcp dport 80 drop");
  }
  // Loss on the way through the router: what it forwards, in both directions, shares one fate per
  // slot, while its own answers are untouched.
  if (!router.silent && inLossySlot(seconds, router.forwardLoss, 4)) routerForward.push_back("drop");
  std::vector<std::string> internetInput;
  // This touches the three ping hosts alone; the resolvers and the web address keep working when
  // "internet" is silent.
  if (internet.silent || inLossySlot(seconds, internet.loss, 2)) {
    internetInput.push_back(fmt::format("ip daddr {{ {}, {}, {} }} drop", kInternetHosts[0], kInternetHosts[1],
                                        kInternetHosts[2]));
  }
  if (dns.silent || inLossySlot(seconds, dns.loss, 3)) internetInput.push_back(fmt::format("ip daddr {} udp dport 53 drop", kDNSAddress));
  const Phase& dns2 = scenario_.dns2.at(seconds);
  // Salt 5 against the first resolver's 3 keeps their losses apart, so one can answer while the
  // other drops.
  if (dns2.silent || inLossySlot(seconds, dns2.loss, 5)) {
    internetInput.push_back(fmt::format("ip daddr {} udp dport 53 drop", kSecondDNSAddress));
  }

  const std::string routerRules = ruleFile(routerInput, routerForward);
  const std::string internetRules = ruleFile(internetInput, {});
  const auto load = [&](const netns_testing::TestNamespace& ns, const std::string& rules, const char* which,
                        std::string& applied) {
    // nft runs only when the text differs from what is loaded. A failed load leaves `applied` as
    // it was, so the next call tries again.
    if (rules == applied) return;
    const auto file = folder_ / fmt::format("{}.nft", which);
    // The unnamed stream is closed at the end of this statement, so nft finds the complete file.
    std::ofstream(file) << rules;
    if (ns.run({"nft", "-f", file.string()})) {
      applied = rules;
    } else {
      actions_.push_back(fmt::format("{:.1f} s: the {}'s nftables rules FAILED to load", seconds, which));
    }
  };
  load(*router_, routerRules, "router", routerRules_);
  load(*internet_, internetRules, "internet", internetRules_);

  if (const std::size_t index = scenario_.dns.indexAt(seconds); index != dnsPhase_) {
    dnsPhase_ = index;
    // Built-in names go in first so that the scenario's own can replace them; a phase's answers
    // travel inside `dns`.
    std::map<std::string, std::string> answers{{kDNSHopName, kWebAddress}, {kCheckHost, kCheckAnswer}};
    for (const auto& [name, address] : scenario_.dnsAnswers) answers[name] = address;
    servers_.setDNS(dns, std::move(answers));
  }
  if (const std::size_t index = scenario_.dns2.indexAt(seconds); index != secondDNSPhase_) {
    secondDNSPhase_ = index;
    servers_.setSecondDNS(dns2);
  }
  if (tunnel_) {
    // Phases of "vpn" count from the start of the run, not from the tunnel's: with a first phase
    // of 8 s, a tunnel that comes up at 10 s begins in the second.
    const Phase& vpn = scenario_.vpn.at(seconds);
    tunnel_->set(vpn.silent, vpn.loss, vpn.delayMs);
  }
  servers_.setPingDelay(0, router.delayMs, router.jitterMs);
  servers_.setPingDelay(1, internet.delayMs, internet.jitterMs);
  if (const std::size_t index = scenario_.portal.indexAt(seconds); index != portalPhase_) {
    portalPhase_ = index;
    servers_.setPage(scenario_.portal.phases[index].page);
  }

  // One call may carry out several events. The index moves on before the work is done, so a failed
  // command is noted in actions_ and not tried again.
  while (nextEvent_ < scenario_.events.size() && scenario_.events[nextEvent_].at <= seconds) {
    const Event& event = scenario_.events[nextEvent_++];
    if (event.gateway) {
      const bool done = client_->run({"ip", "route", "replace", "default", "via", *event.gateway});
      actions_.push_back(fmt::format("{:.1f} s: default route via {}{}", seconds, *event.gateway, done ? "" : " FAILED"));
    }
    // Remembered even if the command failed. When an event brings a new gateway and "link": "up"
    // together, the route is refused while the link is down, and the link step below then sets it
    // with this address.
    if (event.gateway) gateway_ = *event.gateway;
    if (event.linkUp) {
      // The client's link goes down the way a network manager takes it down, which takes its
      // routes along; when it comes back, the default route is set again.
      bool done = client_->run({"ip", "link", "set", clientLink_, *event.linkUp ? "up" : "down"});
      if (*event.linkUp) done = done && client_->run({"ip", "route", "replace", "default", "via", gateway_});
      actions_.push_back(fmt::format("{:.1f} s: link {}{}", seconds, *event.linkUp ? "up" : "down", done ? "" : " FAILED"));
    }
    if (event.carrier) {
      // The far end of the cable goes away: the client's link loses its carrier but keeps its
      // address and routes, as a pulled cable does without a network manager.
      const bool done = router_->run({"ip", "link", "set", routerClientSide_, *event.carrier ? "up" : "down"});
      actions_.push_back(fmt::format("{:.1f} s: carrier {}{}", seconds, *event.carrier ? "back" : "lost", done ? "" : " FAILED"));
    }
    // A second "up" while a tunnel exists is passed over.
    if (event.tunnelUp && *event.tunnelUp && !tunnel_) {
      // Tunnel devices are named as such, the way VPN clients name theirs. The link's servers are
      // known before it appears, so the re-read its appearance causes sees them.
      const std::string device = "tun" + base_;
      setLinkDNS(device, event.tunnelDNS);
      tunnel_ = std::make_unique<SimTunnel>();
      std::string why;
      const bool done = tunnel_->start(*client_, *router_, device, device + "r", event.split, why);
      if (!done) tunnel_.reset();
      if (done) {
        // The tunnel did not exist when this call set the vpn phase further up, so it gets its
        // settings here and not one call late.
        const Phase& vpn = scenario_.vpn.at(seconds);
        tunnel_->set(vpn.silent, vpn.loss, vpn.delayMs);
      }
      actions_.push_back(fmt::format("{:.1f} s: {} tunnel up{}{}", seconds, event.split ? "split" : "full",
                                     event.tunnelDNS.empty() ? "" : fmt::format(" with {} DNS servers", event.tunnelDNS.size()),
                                     done ? "" : " FAILED: " + why));
    }
    if (event.tunnelUp && !*event.tunnelUp) {
      tunnel_.reset();
      // The device name must be built as it was when the tunnel came up, or its servers would stay
      // listed. Without a tunnel, both steps do nothing.
      setLinkDNS("tun" + base_, {});
      actions_.push_back(fmt::format("{:.1f} s: tunnel gone", seconds));
    }
    if (event.dnsServers) {
      writeResolvConf(*event.dnsServers);
      actions_.push_back(fmt::format("{:.1f} s: resolv.conf lists {} servers", seconds, event.dnsServers->size()));
    }
  }
}

LinkDNSServers SimNetwork::linkDNS() const {
  std::lock_guard lock(linkDNSLock_);
  // The copy is made while the lock is held, so the caller can read it while setLinkDNS changes
  // the map.
  return linkDNS_;
}

void SimNetwork::setLinkDNS(const std::string& device, const std::vector<std::string>& servers) {
  std::lock_guard lock(linkDNSLock_);
  // An empty list removes the entry, so a tunnel without "tunnelDNS" does not appear in the map at
  // all.
  if (servers.empty()) {
    linkDNS_.erase(device);
  } else {
    linkDNS_[device] = servers;
  }
}

}  // namespace pulsebay::netsim
