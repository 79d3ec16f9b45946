#pragma once
// A simulated network's story, read from a scenario file: how each hop behaves over time, what
// happens to the network at given moments, and what the engine should conclude and when.
//
// Times are seconds of the run; the engine runs with its policy scaled (netsim_engine.hpp), so a
// story of 15 s covers what takes two minutes at the standard pace.
//
// Every hop ("router", "dns", "dns2", "internet", "portal") is either one phase or
// {"phases": [...]}; a phase lasts "for" seconds (the last one lasts to the end). Phase fields, all
// optional:
//   router:   "ping" (answers echo, default true), "tcp" (answers port 80, default true),
//             "silent" (answers nothing and forwards nothing), "loss" (share of the packets to the
//             router dropped), "forwardLoss" (share of the packets it forwards dropped, both
//             ways), "delayMs" and "jitterMs" (its ping answers leave after delayMs, give or take
//             up to jitterMs, drawn anew for each answer)
//   dns:      the first resolver, 203.0.113.53; "dns2" the second, .54 (by default it answers at
//             once and honestly). "delayMs", "jitterMs", "rcode" ("servfail", "refused",
//             "nxdomain"), "silent", "loss", "invent" (answers every name that doesn't exist),
//             "truncated" (answers with the truncation flag and no records), "answers" (names to
//             addresses for this phase; "*.zone" stands for every name under the zone). A
//             resolver that answers late just has a delayMs beyond the probe's limit (400 ms).
//             "answers" beside "phases" maps names to addresses for both resolvers in every
//             phase (overrides the built-in names; a phase's own answers override it).
//   internet: "silent", "loss", "delayMs", "jitterMs" (the three hosts' ping answers)
//   portal:   "page": "open" (the success page), "signin" (another page), "redirect" (a 302)
//   vpn:      "silent" (the tunnel carries nothing), "loss" (share of its packets dropped),
//             "delayMs" (every packet it carries, both ways, is held that long), while a tunnel
//             is up (the "tunnel" events)
// "tls": "clear" | "intercepted": an HTTPS test host on the web address whose certificate chains to
//   the distribution's own root, or to a root added only to the engine's trust store (as a filter's
//   is). Without it nothing answers there and the check stays unknown.
// Events: {"at": s, "gateway": address} | {"at": s, "link": "down"|"up"} | {"at": s, "carrier": "lost"|"back"}
//   (the router's end of the cable goes down and up: the client keeps its address and routes) |
//   {"at": s, "dnsServers": [..]} | {"at": s, "tunnel": "up"|"gone"} (a full-tunnel VPN: every
//   address outside the local network is reached through it). A tunnel coming up may have
//   "split": true (only the VPN's own network, 203.0.113.144/28, is routed into it; the default
//   route stays outside) and "tunnelDNS": [..] (the DNS servers the VPN gives its link, as the
//   resolver services would report them; resolv.conf is left as it is).
// Expectations: {"after": s, "within": s (default 3), "verdict", "verdictLike" (a regular expression
//   for measured numbers that vary a little), "detail" (null: none), "severity",
//   "menuBar": {"dots": [3 statuses], "text"}, "hops": {hop: {"status", "reason", "method"} or null: no health},
//   "notices": [texts], "captive", "generation", "dnsServers": [addresses],
//   "notification" (the text of a desktop notification posted with that snapshot, null: none),
//   "notificationLike" (a regular expression for it)}: some snapshot in force in
//   [after, after+within] must match all of it (for a notification: one published in the window).
//   "onset": s names the moment the fault began; the run then reports how many rounds it took.
// {"after", "within", "never": {the same checks}}: no snapshot published in the window may match
//   all of the checks inside "never" (a false alarm between two positive checks fails the story).
// Notifications are decided the way the desktop notifier decides them, with notifications on and
// the scaled policy's times.
// Wi-Fi (its security, its signal) cannot be simulated here: the client has a veth, which reads
// as Ethernet. The open and weak Wi-Fi notices are covered by the model's own tests.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pulsebay::netsim {

struct Phase {
  std::optional<double> forSeconds;  // absent: to the end
  bool ping = true;
  bool tcp = true;
  bool silent = false;
  double loss = 0;
  double delayMs = 0;
  std::optional<std::string> rcode;
  bool invent = false;
  std::string page = "open";
  double forwardLoss = 0;
  double jitterMs = 0;
  bool truncated = false;
  std::map<std::string, std::string> answers;  // this phase's own names, lowercase

  bool operator==(const Phase&) const = default;
};

struct Timeline {
  std::vector<Phase> phases{Phase{}};

  // The phase in force `seconds` after the start.
  const Phase& at(double seconds) const;
  std::size_t indexAt(double seconds) const;
};

struct Event {
  double at = 0;
  std::optional<std::string> gateway;
  std::optional<bool> linkUp;
  std::optional<bool> carrier;
  std::optional<std::vector<std::string>> dnsServers;
  std::optional<bool> tunnelUp;
  bool split = false;                  // a tunnel coming up carries only the VPN's own network
  std::vector<std::string> tunnelDNS;  // the servers a tunnel coming up gives its link
};

struct Expectation {
  double after = 0;
  double within = 3;
  nlohmann::json checks;  // the expectation object as written (for "never", the object inside it)
  bool never = false;     // no snapshot published in the window may match `checks`
  std::optional<double> onset;  // when the fault the expectation is about began
};

struct Scenario {
  std::string name;
  Timeline router;
  Timeline dns;
  Timeline dns2;  // the second resolver
  Timeline internet;
  Timeline portal;
  Timeline vpn;
  std::map<std::string, std::string> dnsAnswers;  // besides the built-in names
  std::optional<bool> tlsIntercepted;             // absent: no HTTPS test host
  std::vector<Event> events;
  std::vector<Expectation> expectations;

  // The time the last expectation's window closes.
  double length() const;

  // Throws std::runtime_error naming what is wrong.
  static Scenario parse(const nlohmann::json& document);
};

}  // namespace pulsebay::netsim
