#pragma once

#include <map>
#include <string>
#include <vector>

namespace pulsebay {

// What the system's resolver services say about DNS, gathered from systemd-resolved,
// NetworkManager or resolv.conf, keyed by interface name.
struct DNSConfiguration {
  std::vector<std::string> global;                                 // servers in effect not tied to a link
  std::map<std::string, std::vector<std::string>> inEffect;        // servers in effect per link
  std::map<std::string, std::vector<std::string>> own;             // what each network gave (DHCP, RA)
  std::map<std::string, std::vector<std::string>> manual;          // set by hand in the link's profile
  std::map<std::string, std::string> serviceIDs;                   // NetworkManager's profile UUID per link
  bool metered = false;                                            // NetworkManager: metered, or guessed so

  bool operator==(const DNSConfiguration&) const = default;
};

}  // namespace pulsebay
