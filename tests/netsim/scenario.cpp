/*
 * Turns a scenario's JSON into the typed story that the simulation plays, and tells which phase of
 * a hop is in force at a given second. Scenario::parse reads each hop through readTimeline, which
 * hands every phase object to readPhase; events and expectations are read in place. Unknown keys
 * and values outside the permitted ones end in std::runtime_error, while a missing required key or
 * a wrong JSON type surfaces as the JSON library's own exception. Events leave here sorted by
 * time, and a parsed Timeline has at least one phase, which the lookups rely on.
 */
#include "netsim/scenario.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

namespace pulsebay::netsim {

namespace {

using nlohmann::json;

std::string lowercase(std::string text) {
  // std::tolower is undefined for negative values, and a byte beyond ASCII is negative where char
  // is signed, hence the cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A misspelt key would silently test nothing: every key must be known.
void onlyKeys(const json& object, const std::set<std::string>& known, const std::string& where) {
  if (!object.is_object()) throw std::runtime_error(where + " must be an object");
  for (const auto& [key, value] : object.items()) {
    if (!known.contains(key)) throw std::runtime_error("unknown key \"" + key + "\" in " + where);
  }
}

Phase readPhase(const json& object, const std::string& where) {
  // One key list serves all hops, so a field that belongs to another hop, such as "page" on the
  // router, is accepted here.
  onlyKeys(object,
           {"for", "ping", "tcp", "silent", "loss", "delayMs", "rcode", "invent", "page", "forwardLoss", "jitterMs",
            "truncated", "answers"},
           where);
  Phase phase;
  if (object.contains("for")) phase.forSeconds = object.at("for").get<double>();
  phase.ping = object.value("ping", true);
  phase.tcp = object.value("tcp", true);
  phase.silent = object.value("silent", false);
  phase.loss = object.value("loss", 0.0);
  phase.delayMs = object.value("delayMs", 0.0);
  if (object.contains("rcode")) phase.rcode = object.at("rcode").get<std::string>();
  phase.invent = object.value("invent", false);
  phase.page = object.value("page", std::string("open"));
  phase.forwardLoss = object.value("forwardLoss", 0.0);
  phase.jitterMs = object.value("jitterMs", 0.0);
  phase.truncated = object.value("truncated", false);
  if (object.contains("answers")) {
    for (const auto& [name, address] : object.at("answers").get<std::map<std::string, std::string>>()) {
      // Two names that differ only in case end up under one key, and the later in byte order wins:
      // of "A.test" and "a.test", the address of "a.test" stays.
      phase.answers[lowercase(name)] = address;
    }
  }
  // Both ends of the range are allowed: 0 drops nothing and 1 drops everything.
  if (phase.loss < 0 || phase.loss > 1 || phase.forwardLoss < 0 || phase.forwardLoss > 1) {
    throw std::runtime_error(where + ": loss is a share from 0 to 1");
  }
  if (phase.delayMs < 0 || phase.jitterMs < 0) throw std::runtime_error(where + ": delays are not negative");
  if (phase.page != "open" && phase.page != "signin" && phase.page != "redirect") {
    throw std::runtime_error(where + ": page is open, signin or redirect");
  }
  if (phase.rcode && *phase.rcode != "servfail" && *phase.rcode != "refused" && *phase.rcode != "nxdomain") {
    throw std::runtime_error(where + ": rcode is servfail, refused or nxdomain");
  }
  return phase;
}

Timeline readTimeline(const json& document, const std::string& hop) {
  Timeline timeline;
  if (!document.contains(hop)) return timeline;
  const json& object = document.at(hop);
  if (!object.contains("phases")) {
    // The single-phase form. Scenario::parse collects the names of "dns" for the whole run, so
    // they are taken out of a copy here and not stored a second time in the phase.
    json plain = object;
    plain.erase("answers");
    timeline.phases = {readPhase(plain, hop)};
    return timeline;
  }
  onlyKeys(object, {"phases", "answers"}, hop);
  // A new Timeline already holds a default phase, which would otherwise stay at index 0 ahead of
  // the phases read.
  timeline.phases.clear();
  for (const json& phase : object.at("phases")) timeline.phases.push_back(readPhase(phase, hop + " phase"));
  // An empty list falls back to one default phase, because indexAt subtracts one from the count
  // and would wrap around at zero.
  if (timeline.phases.empty()) timeline.phases.push_back(Phase{});
  return timeline;
}

}  // namespace

// Adds up the phase lengths and returns the first phase that ends after `seconds`. With lengths of
// 5 and 3 before a last phase, 4.9 gives 0, 5 gives 1 and 8 or more gives 2. The last phase's own
// length is not looked at.
std::size_t Timeline::indexAt(double seconds) const {
  double start = 0;
  for (std::size_t i = 0; i + 1 < phases.size(); ++i) {
    // A phase without "for" that is not the last counts as zero seconds long, so the lookup passes
    // over it.
    start += phases[i].forSeconds.value_or(0);
    if (seconds < start) return i;
  }
  return phases.size() - 1;
}

const Phase& Timeline::at(double seconds) const { return phases[indexAt(seconds)]; }

// Events count too: a window closing at 13 and an event at 20 give 20.
double Scenario::length() const {
  double end = 0;
  for (const auto& e : expectations) end = std::max(end, e.after + e.within);
  for (const auto& e : events) end = std::max(end, e.at);
  return end;
}

Scenario Scenario::parse(const json& document) {
  onlyKeys(document, {"name", "router", "dns", "dns2", "internet", "portal", "vpn", "tls", "events", "expect"}, "the scenario");
  Scenario scenario;
  scenario.name = document.at("name").get<std::string>();
  scenario.router = readTimeline(document, "router");
  scenario.dns = readTimeline(document, "dns");
  scenario.dns2 = readTimeline(document, "dns2");
  scenario.internet = readTimeline(document, "internet");
  scenario.portal = readTimeline(document, "portal");
  scenario.vpn = readTimeline(document, "vpn");
  if (document.contains("dns") && document.at("dns").contains("answers")) {
    for (const auto& [name, address] :
         document.at("dns").at("answers").get<std::map<std::string, std::string>>()) {
      scenario.dnsAnswers[lowercase(name)] = address;
    }
  }
  if (document.contains("tls")) {
    const auto tls = document.at("tls").get<std::string>();
    if (tls != "clear" && tls != "intercepted") throw std::runtime_error("tls is clear or intercepted");
    scenario.tlsIntercepted = tls == "intercepted";
  }
  for (const json& object : document.value("events", json::array())) {
    onlyKeys(object, {"at", "gateway", "link", "carrier", "dnsServers", "tunnel", "split", "tunnelDNS"}, "an event");
    Event event;
    event.at = object.at("at").get<double>();
    if (object.contains("gateway")) event.gateway = object.at("gateway").get<std::string>();
    if (object.contains("link")) {
      const auto state = object.at("link").get<std::string>();
      if (state != "up" && state != "down") throw std::runtime_error("an event's link is up or down");
      event.linkUp = state == "up";
    }
    if (object.contains("carrier")) {
      const auto state = object.at("carrier").get<std::string>();
      if (state != "lost" && state != "back") throw std::runtime_error("an event's carrier is lost or back");
      event.carrier = state == "back";
    }
    if (object.contains("tunnel")) {
      const auto state = object.at("tunnel").get<std::string>();
      if (state != "up" && state != "gone") throw std::runtime_error("an event's tunnel is up or gone");
      event.tunnelUp = state == "up";
    }
    if (object.contains("split") || object.contains("tunnelDNS")) {
      // Depends on tunnelUp having been read just above; value_or(false) rejects both an event
      // without "tunnel" and one whose tunnel is gone.
      if (!event.tunnelUp.value_or(false)) throw std::runtime_error("\"split\" and \"tunnelDNS\" go with a tunnel coming up");
      event.split = object.value("split", false);
      event.tunnelDNS = object.value("tunnelDNS", std::vector<std::string>{});
    }
    if (object.contains("dnsServers")) event.dnsServers = object.at("dnsServers").get<std::vector<std::string>>();
    scenario.events.push_back(std::move(event));
  }
  // SimNetwork::advance walks the events once and stops at the first that is not yet due, so they
  // must be in time order. std::sort promises no order between events with the same "at".
  std::sort(scenario.events.begin(), scenario.events.end(),
            [](const Event& a, const Event& b) { return a.at < b.at; });
  // This one set says what an expectation may check, what may not stand beside "never" and what
  // may stand inside it, so a new check has to be added here.
  const std::set<std::string> checks{"verdict", "verdictLike", "detail", "severity", "menuBar", "hops", "notices",
                                     "captive", "generation", "dnsServers", "notification", "notificationLike"};
  for (const json& object : document.at("expect")) {
    std::set<std::string> known = checks;
    known.insert({"after", "within", "never", "onset"});
    onlyKeys(object, known, "an expectation");
    Expectation expectation;
    expectation.after = object.at("after").get<double>();
    expectation.within = object.value("within", 3.0);
    if (object.contains("onset")) expectation.onset = object.at("onset").get<double>();
    if (object.contains("never")) {
      // "never" stands alone: mixing it with positive checks would leave unclear which one failed.
      for (const auto& key : checks) {
        if (object.contains(key)) throw std::runtime_error("an expectation with \"never\" has its checks inside it");
      }
      onlyKeys(object.at("never"), checks, "a \"never\" check");
      if (object.at("never").empty()) throw std::runtime_error("a \"never\" check names what must not happen");
      expectation.never = true;
      expectation.checks = object.at("never");
    } else {
      // The whole object is kept, so `checks` also holds "after" and, where given, "within" and
      // "onset".
      expectation.checks = object;
    }
    scenario.expectations.push_back(std::move(expectation));
  }
  if (scenario.expectations.empty()) throw std::runtime_error("a scenario expects something");
  return scenario;
}

}  // namespace pulsebay::netsim
