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

  // The DNS responder's behaviour from now on; `answers` maps lowercase names to IPv4 addresses.
  void setDNS(const Phase& phase, std::map<std::string, std::string> answers);
  // "open", "signin" or "redirect".
  void setPage(const std::string& page);

  // A reply to one DNS query under the given behaviour; empty when the query can't be read.
  static std::vector<unsigned char> dnsReply(const std::vector<unsigned char>& query, const Phase& phase,
                                             const std::map<std::string, std::string>& answers);

 private:
  void serve();
  void answerWeb(int client);

  std::mutex mutex_;
  Phase dns_;
  std::map<std::string, std::string> answers_;
  std::string page_ = "open";
  int dnsSockets_[2] = {-1, -1};  // replies leave from the address asked
  int webSocket_ = -1;
  int routerSocket_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace pulsebay::netsim
