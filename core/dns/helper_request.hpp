#pragma once
// What the application and its privileged helper agree on: the helper's label, the protocol
// version, the checks each side makes of the other, and the logic the helper runs for each request.

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dns/dns_writing.hpp"

namespace pulsebay {

// The checks each side makes of its peer on the helper's socket.
struct HelperPeerPolicy {
  // Helper side: polkit actions a client must be authorised for (administrator approval may be
  // asked for interactively); `version` needs none.
  std::string setDNSAction;
  std::string flushCacheAction;
  bool allowUserInteraction = true;
  // When polkit can't be asked, only this user may change anything (fail closed).
  uid_t uidWithoutPolkit = 0;

  // Application side: the socket the helper listens on, the user the helper must run as, and the
  // owner of the socket's directory, which must not be writable by group or others.
  std::string socketPath;
  uid_t helperUID = 0;
  uid_t socketDirectoryOwner = 0;
  mode_t forbiddenDirectoryModeBits = S_IWGRP | S_IWOTH;

  bool operator==(const HelperPeerPolicy&) const = default;
};

namespace HelperRequest {

// The helper answers it to `version`; the application compares the answer with it.
inline constexpr std::string_view protocolVersion = "1";
// The application's identifier, and the helper's label: the stem of its systemd units and polkit actions.
inline constexpr std::string_view applicationIdentifier = "org.pulsebay.Pulsebay";
inline constexpr std::string_view helperIdentifier = "org.pulsebay.Pulsebay.helper";

// The checks both programs make: actions `<label>.set-dns` and `<label>.flush-cache`, root only
// without polkit, a helper running as root behind /run/pulsebay/helper.sock in a root-owned directory.
HelperPeerPolicy peerPolicy();

// The longest entry a refusal echoes, in characters; a longer one is cut and ends in "…", so that
// every reply fits in one frame.
inline constexpr std::size_t maxEchoedEntry = 64;

// The first step of a set-DNS request, taken before anything is asked or read: the list in
// canonical form, or the sentence refusing it.
std::variant<std::vector<std::string>, std::string> validated(const std::vector<std::string>& servers);
// The rest of it over a list `validated` accepted: lists the services and writes the planned ones.
// Absent on success, otherwise the sentence for the user. An empty list reverts to automatic DNS.
std::optional<std::string> applyValidated(const std::vector<std::string>& canonical, DNSWriting& writer);
// Both steps.
std::optional<std::string> apply(const std::vector<std::string>& servers, DNSWriting& writer);
// A flush request. Absent on success, otherwise the sentence for the user.
std::optional<std::string> flush(DNSWriting& writer);

}  // namespace HelperRequest
}  // namespace pulsebay
