#pragma once
// A simulated network's story, read from a scenario file: how each hop behaves over time, what
// happens to the network at given moments, and what the engine should conclude and when.
//
// Every hop ("router", "dns", "internet", "portal") is either one phase or {"phases": [...]}; a
// phase lasts "for" seconds (the last one lasts to the end). Phase fields, all optional:
//   router:   "ping" (answers echo, default true), "tcp" (answers port 80, default true),
//             "silent" (answers nothing and forwards nothing), "loss" (share of packets dropped),
//             "delayMs" (added to its ping answers)
//   dns:      (the first resolver, 203.0.113.53; the second, .54, always answers at once)
//             "delayMs", "rcode" ("servfail", "refused", "nxdomain"), "silent", "loss",
//             "invent" (answers names that don't exist); "answers" beside "phases" maps a name
//             to the address given for it (overrides the built-in names)
//   internet: "silent", "loss", "delayMs" (added to the three hosts' ping answers)
//   portal:   "page": "open" (the success page), "signin" (another page), "redirect" (a 302)
// Events: {"at": s, "gateway": address} | {"at": s, "link": "down"|"up"} | {"at": s, "carrier": "lost"|"back"}
//   (the router's end of the cable goes down and up: the client keeps its address and routes) |
//   {"at": s, "dnsServers": [..]}.
// Expectations: {"after": s, "within": s (default 3), "verdict", "verdictLike" (a regular expression
//   for measured numbers that vary a little), "detail" (null: none), "severity",
//   "menuBar": {"dots": [3 statuses], "text"}, "hops": {hop: {"status", "reason", "method"}},
//   "notices": [texts], "captive", "generation", "dnsServers": [addresses]}: some snapshot published in [after, after+within]
//   must match all of it.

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
};

struct Expectation {
  double after = 0;
  double within = 3;
  nlohmann::json checks;  // the expectation object as written
};

struct Scenario {
  std::string name;
  Timeline router;
  Timeline dns;
  Timeline internet;
  Timeline portal;
  std::map<std::string, std::string> dnsAnswers;  // besides the built-in names
  std::vector<Event> events;
  std::vector<Expectation> expectations;

  // The time the last expectation's window closes.
  double length() const;

  // Throws std::runtime_error naming what is wrong.
  static Scenario parse(const nlohmann::json& document);
};

}  // namespace pulsebay::netsim
