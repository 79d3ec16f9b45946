/*
 * Answers pings, DNS queries and web requests for the simulated network from one thread that polls
 * all the sockets. The setters store the behaviour under one mutex and the thread copies it out
 * for each request, so a change counts from the next request on. Ping and DNS replies are built at
 * once, then wait in a queue ordered by due time; TCP connections are finished on the spot. Echo
 * sockets must be added before start(), because the thread reads their list without the lock.
 */
#include "netsim/sim_servers.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <queue>
#include <random>

#include "engine/icmp_pinger.hpp"
#include "netns/netns_fixture.hpp"
#include "netsim/sim_network.hpp"

namespace pulsebay::netsim {

namespace {

using Clock = std::chrono::steady_clock;

// A socket of `type` bound to host:port inside the namespace at `path`.
int openSocket(const std::string& path, int type, const char* host, std::uint16_t port) {
  // A socket stays in the network namespace where it was created, so only this function has to be
  // inside; the serving thread can use the descriptor from anywhere.
  netns_testing::Inside inside(path);
  if (!inside.entered()) return -1;
  // Raw sockets name ICMP as their protocol and make no use of the port; for the other types, 0
  // picks UDP or TCP by itself.
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, type == SOCK_RAW ? IPPROTO_ICMP : 0);
  if (fd < 0) return -1;
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, host, &address.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (type == SOCK_STREAM && listen(fd, 64) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The address `answers` gives for `name`: its own entry, else the nearest "*.zone" above it.
std::optional<std::string> lookUp(const std::map<std::string, std::string>& answers, const std::string& name) {
  if (const auto found = answers.find(name); found != answers.end()) return found->second;
  // Each dot gives a wider zone: "a.b.test" tries "*.b.test", then "*.test". The zone's own name
  // is not covered, since "b.test" starts at "*.test".
  for (std::size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
    if (const auto found = answers.find("*" + name.substr(dot)); found != answers.end()) return found->second;
  }
  return std::nullopt;
}

// `ms` give or take up to `jitterMs`, never below zero.
Clock::duration jittered(double ms, double jitterMs, std::mt19937& random) {
  // A delay of 20 ms with a jitter of 30 draws from -10 to 50, and the negative part becomes 0.
  // Without jitter no number is drawn, so the random sequence doesn't move on.
  if (jitterMs > 0) ms += std::uniform_real_distribution<double>(-jitterMs, jitterMs)(random);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(std::max(ms, 0.0)));
}

struct Pending {
  Clock::time_point due;
  int socket = -1;
  sockaddr_in to{};
  std::vector<unsigned char> reply;
  // With std::greater this puts the earliest due reply on top of the priority queue, which
  // otherwise keeps the largest there.
  bool operator>(const Pending& other) const { return due > other.due; }
};

}  // namespace

std::vector<unsigned char> SimServers::dnsReply(const std::vector<unsigned char>& query, const Phase& phase,
                                                const std::map<std::string, std::string>& answers) {
  // Ignored are packets shorter than the 12-byte header, packets that are answers themselves, and
  // queries that don't hold exactly one question.
  if (query.size() < 12 || (query[2] & 0x80) != 0 || query[4] != 0 || query[5] != 1) return {};
  std::size_t at = 12;
  std::string name;
  while (true) {
    if (at >= query.size()) return {};
    const std::size_t length = query[at++];
    if (length == 0) break;
    // A label has at most 63 bytes; larger values include compression pointers, which are not
    // followed. The second test keeps the copy below inside the query.
    if (length > 63 || at + length > query.size()) return {};
    if (!name.empty()) name.push_back('.');
    // Lowercased for the lookup only: the reply copies the question from the query, so the asker
    // gets its own spelling back.
    for (std::size_t i = 0; i < length; ++i) name.push_back(static_cast<char>(std::tolower(query[at + i])));
    at += length;
  }
  // Type and class take four bytes. After them `at` stands just past the question, which is where
  // the reply is cut.
  if (at + 4 > query.size()) return {};
  const unsigned type = (query[at] << 8) | query[at + 1];
  at += 4;

  std::optional<std::string> address = lookUp(phase.answers, name);
  if (!address) address = lookUp(answers, name);
  if (!address && phase.invent) address = "203.0.113.99";
  // A name without an address gets 3 (no such name). An rcode set by the phase wins even over a
  // found address, and any text but "servfail" and "refused" also gives 3.
  int rcode = address ? 0 : 3;
  if (phase.rcode) rcode = *phase.rcode == "servfail" ? 2 : *phase.rcode == "refused" ? 5 : 3;

  // Header and question are kept and whatever followed them is dropped, so the three record counts
  // are zeroed below to match.
  std::vector<unsigned char> reply(query.begin(), query.begin() + static_cast<std::ptrdiff_t>(at));
  // For example, a plain recursive query with 0x01 here gets 0x81; the mask clears the
  // authoritative and truncated bits.
  reply[2] = static_cast<unsigned char>(0x80 | (query[2] & 0x79));  // an answer; opcode and RD kept
  reply[3] = static_cast<unsigned char>(0x80 | rcode);               // recursion available
  reply[6] = reply[7] = reply[8] = reply[9] = reply[10] = reply[11] = 0;
  if (phase.truncated) {
    reply[2] |= 0x02;  // too long for UDP: no records, ask again over TCP
    return reply;
  }
  in_addr ipv4{};
  // Only type 1 (an IPv4 address) gets a record. Another type asked for a known name gets rcode 0
  // and no records, meaning that the name exists without such data.
  if (rcode == 0 && type == 1 && address && inet_pton(AF_INET, address->c_str(), &ipv4) == 1) {
    reply[7] = 1;
    // The record's name is a pointer to offset 12, where the copied question starts, so it fits
    // every name. The address bytes come from inet_pton already in network order.
    const unsigned char record[] = {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
    reply.insert(reply.end(), std::begin(record), std::end(record));
    const auto* bytes = reinterpret_cast<const unsigned char*>(&ipv4.s_addr);
    reply.insert(reply.end(), bytes, bytes + 4);
  }
  return reply;
}

std::vector<unsigned char> SimServers::echoReply(const unsigned char* packet, std::size_t size) {
  if (size < 20) return {};
  // The low four bits count 32-bit words: 5 means 20 bytes, and options make it longer. A raw ICMP
  // socket also receives other message types, so anything but type 8, an echo request, is refused.
  const std::size_t header = static_cast<std::size_t>(packet[0] & 0x0f) * 4;
  if (header < 20 || size < header + 8 || packet[header] != 8) return {};
  std::vector<unsigned char> reply(packet + header, packet + size);
  reply[0] = 0;  // echo reply; identifier, sequence and payload as asked
  // The checksum covers its own field, which therefore has to be zero while the sum is taken.
  reply[2] = reply[3] = 0;
  const auto checksum = ICMPPinger::checksum(reply);
  reply[2] = static_cast<unsigned char>(checksum >> 8);
  reply[3] = static_cast<unsigned char>(checksum & 0xff);
  return reply;
}

bool SimServers::answerPings(const std::string& path, const std::vector<std::string>& addresses, int group) {
  // One socket for each address makes a reply leave from the address that was pinged. `group`
  // later indexes two-element arrays, so it must be 0 or 1. After a failure the sockets already
  // opened stay listed for the destructor to close.
  for (const auto& address : addresses) {
    const int fd = openSocket(path, SOCK_RAW, address.c_str(), 0);
    if (fd < 0) return false;
    echoSockets_.emplace_back(fd, group);
  }
  return true;
}

void SimServers::setPingDelay(int group, double ms, double jitterMs) {
  // Replies already queued keep the due time they were given.
  std::lock_guard lock(mutex_);
  pingDelayMs_[group] = ms;
  pingJitterMs_[group] = jitterMs;
}

bool SimServers::start(const std::string& routerNamespace, const std::string& internetNamespace,
                       std::string& whyNot) {
  dnsSockets_[0] = openSocket(internetNamespace, SOCK_DGRAM, kDNSAddress, 53);
  dnsSockets_[1] = openSocket(internetNamespace, SOCK_DGRAM, kSecondDNSAddress, 53);
  webSocket_ = openSocket(internetNamespace, SOCK_STREAM, kWebAddress, 80);
  routerSocket_ = openSocket(routerNamespace, SOCK_STREAM, "0.0.0.0", 80);
  // The stop pipe must exist before the thread does, since serve() polls it from its first round.
  // On failure no thread starts, and the destructor closes whatever was opened.
  if (dnsSockets_[0] < 0 || dnsSockets_[1] < 0 || webSocket_ < 0 || routerSocket_ < 0 || pipe2(stopPipe_, O_CLOEXEC) != 0) {
    whyNot = "cannot open the simulated servers' sockets inside the test namespaces";
    return false;
  }
  thread_ = std::thread([this] { serve(); });
  return true;
}

SimServers::~SimServers() {
  // The byte wakes a poll that may have no timeout. The join comes before the closing, so the
  // thread never polls a closed or reused descriptor; replies still queued are dropped.
  if (thread_.joinable()) {
    const char stop = 1;
    (void)!write(stopPipe_[1], &stop, 1);
    thread_.join();
  }
  for (const int fd : {dnsSockets_[0], dnsSockets_[1], webSocket_, routerSocket_, stopPipe_[0], stopPipe_[1]}) {
    if (fd >= 0) close(fd);
  }
  for (const auto& [fd, group] : echoSockets_) close(fd);
}

void SimServers::setDNS(const Phase& phase, std::map<std::string, std::string> answers) {
  // Both change under one lock, so no query is answered with the new phase and the old addresses.
  std::lock_guard lock(mutex_);
  dns_ = phase;
  answers_ = std::move(answers);
}

void SimServers::setSecondDNS(const Phase& phase) {
  std::lock_guard lock(mutex_);
  secondDNS_ = phase;
}

void SimServers::setPage(const std::string& page) {
  std::lock_guard lock(mutex_);
  page_ = page;
}

void SimServers::answerWeb(int client) {
  // The request is read up to its blank line, for at most half a second.
  const timeval limit{0, 500000};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string request;
  char buffer[2048];
  // The whole text is searched each time because the blank line may be split between two reads. A
  // client that closes or times out first gets no answer; one that reaches the size cap is
  // answered anyway.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
    const ssize_t got = recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  std::string page;
  {
    // Copied so that the lock isn't held while sending to a client.
    std::lock_guard lock(mutex_);
    page = page_;
  }
  std::string response;
  if (page == "redirect") {
    response = "HTTP/1.1 302 Found\r\nLocation: http://203.0.113.80/login\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  } else {
    // Any page other than "open" and "redirect" shows the sign-in text.
    const std::string body = page == "open" ? "<HTML><HEAD><TITLE>Success</TITLE></HEAD><BODY>Success</BODY></HTML>"
                                            : "<html><body>Sign in to the network</body></html>";
    response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
  }
  (void)!send(client, response.data(), response.size(), MSG_NOSIGNAL);
}

void SimServers::serve() {
  std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending;
  std::mt19937 random(20261217);  // the same draws in every run
  while (true) {
    int timeout = -1;
    if (!pending.empty()) {
      // Rounded up, so 0.4 ms left waits 1 ms instead of spinning on a timeout of 0. Overdue
      // replies give 0, and a wait cut to 1000 ms just brings another round.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(pending.top().due - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(wait, 0, 1000));
    }
    // The order matters: the code below uses positions 0 to 4 by number, and echo socket i sits at
    // 5 + i.
    std::vector<pollfd> fds{{stopPipe_[0], POLLIN, 0}, {webSocket_, POLLIN, 0}, {routerSocket_, POLLIN, 0},
                            {dnsSockets_[0], POLLIN, 0}, {dnsSockets_[1], POLLIN, 0}};
    for (const auto& [fd, group] : echoSockets_) fds.push_back({fd, POLLIN, 0});
    // After an interrupted poll the revents are still zero, so the round only sends what is due.
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    for (std::size_t i = 0; i < echoSockets_.size(); ++i) {
      if (!(fds[5 + i].revents & POLLIN)) continue;
      unsigned char packet[1500];
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t got = recvfrom(echoSockets_[i].first, packet, sizeof packet, 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (got <= 0) continue;
      auto reply = echoReply(packet, static_cast<std::size_t>(got));
      if (reply.empty()) continue;
      double delayMs = 0;
      double jitterMs = 0;
      {
        std::lock_guard lock(mutex_);
        delayMs = pingDelayMs_[echoSockets_[i].second];
        jitterMs = pingJitterMs_[echoSockets_[i].second];
      }
      const auto delay = jittered(delayMs, jitterMs, random);
      pending.push({Clock::now() + delay, echoSockets_[i].first, from, std::move(reply)});
    }
    for (const pollfd& dns : {fds[3], fds[4]}) {
      if (!(dns.revents & POLLIN)) continue;
      std::vector<unsigned char> query(1500);
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t got = recvfrom(dns.fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                   &fromLength);
      if (got > 0) {
        query.resize(static_cast<std::size_t>(got));
        Phase served;
        std::map<std::string, std::string> answers;
        {
          std::lock_guard lock(mutex_);
          // The two resolvers differ in their phase but share the general answers.
          served = dns.fd == dnsSockets_[0] ? dns_ : secondDNS_;
          answers = answers_;
        }
        auto reply = dnsReply(query, served, answers);
        // An unreadable query gets no reply at all, so its sender runs into its own timeout.
        if (!reply.empty()) {
          const auto delay = jittered(served.delayMs, served.jitterMs, random);
          pending.push({Clock::now() + delay, dns.fd, from, std::move(reply)});
        }
      }
    }
    if (fds[1].revents & POLLIN) {
      if (const int client = accept4(webSocket_, nullptr, nullptr, SOCK_CLOEXEC); client >= 0) {
        answerWeb(client);
        close(client);
      }
    }
    if (fds[2].revents & POLLIN) {
      // Accepting and closing is the router's whole service: the client sees its connection
      // succeed.
      if (const int client = accept4(routerSocket_, nullptr, nullptr, SOCK_CLOEXEC); client >= 0) close(client);
    }
    // Replies leave by due time, not by arrival, so jitter can reorder them. `next` refers into
    // the queue and must not be used after the pop.
    while (!pending.empty() && pending.top().due <= Clock::now()) {
      const Pending& next = pending.top();
      sendto(next.socket, next.reply.data(), next.reply.size(), 0, reinterpret_cast<const sockaddr*>(&next.to),
             sizeof next.to);
      pending.pop();
    }
  }
}

}  // namespace pulsebay::netsim
