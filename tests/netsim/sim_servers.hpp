#pragma once
// The simulated network's own servers, on one thread: the DNS responder (UDP port 53 on each of
// the two resolver addresses of the internet namespace), the web server of the captive page (port 80 there) and the
// router's TCP port 80. Each socket is opened inside its namespace and then served from here.

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "netsim/scenario.hpp"

namespace pulsebay::netsim {

class SimServers {
 public:
  // Opens the sockets in the namespaces at these paths (/run/netns/...) and starts serving; false
  // with the reason when a socket can't be opened.
  bool start(const std::string& routerNamespace, const std::string& internetNamespace, std::string& whyNot);
  ~SimServers();

  // The first resolver's behaviour from now on; `answers` maps lowercase names ("*.zone" for every
  // name under a zone) to IPv4 addresses, for both resolvers.
  void setDNS(const Phase& phase, std::map<std::string, std::string> answers);
  // The second resolver's behaviour from now on (until set, it answers at once and honestly).
  void setSecondDNS(const Phase& phase);
  // Answers pings to `addresses` in the namespace at `path` from here, after the group's delay
  // (0: the router, 1: the internet hosts); the namespace's kernel must ignore echo requests itself.
  // Call before start().
  bool answerPings(const std::string& path, const std::vector<std::string>& addresses, int group);
  // Each answer leaves after `ms`, give or take up to `jitterMs` (drawn anew for each answer).
  void setPingDelay(int group, double ms, double jitterMs = 0);
  // "open", "signin" or "redirect".
  void setPage(const std::string& page);

  // The echo reply to an ICMP packet read from a raw socket (IP header first); empty when it is no
  // echo request.
  static std::vector<unsigned char> echoReply(const unsigned char* packet, std::size_t size);

  // A reply to one DNS query under the given behaviour (the phase's own answers first, then
  // `answers`); empty when the query can't be read.
  static std::vector<unsigned char> dnsReply(const std::vector<unsigned char>& query, const Phase& phase,
                                             const std::map<std::string, std::string>& answers);

 private:
  void serve();
  void answerWeb(int client);

  std::mutex mutex_;
  Phase dns_;
  Phase secondDNS_;
  std::map<std::string, std::string> answers_;
  std::string page_ = "open";
  int dnsSockets_[2] = {-1, -1};  // replies leave from the address asked
  int webSocket_ = -1;
  int routerSocket_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::vector<std::pair<int, int>> echoSockets_;  // socket, group
  double pingDelayMs_[2] = {0, 0};
  double pingJitterMs_[2] = {0, 0};
  std::thread thread_;
};

}  // namespace pulsebay::netsim
