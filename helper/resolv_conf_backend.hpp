#pragma once
// DNS servers written into /etc/resolv.conf when neither NetworkManager nor systemd-resolved runs.
// The file is one service. It is rewritten atomically (a temporary file beside it, synced, renamed
// over it; written whole in place and synced where it can't be renamed over, as when it is a mount
// point), keeping every line but the "nameserver" ones.
//
// The file as it was before our first change is kept beside it, after one comment line holding the
// SHA-256 of the exact file we wrote last (so the copy, put back by hand, is still a valid
// resolv.conf). Going back to automatic DNS puts the original back only while resolv.conf is still
// byte for byte what we wrote; when another program (a DHCP client, an administrator) has written
// it since, or made it a link, it is left as it is, the copy is removed, and one line says so in
// the journal. A switch over a file another program wrote since takes that file as the new
// original. A write that fails leaves the copy as it was before the call. A resolv.conf that is a
// symbolic link belongs to whatever made the link and is never written.

#include <filesystem>
#include <functional>
#include <string_view>

#include "helper/dns_backend.hpp"

namespace pulsebay::helper {

struct ResolvConfPaths {
  std::filesystem::path file = "/etc/resolv.conf";
  std::filesystem::path saved = "/etc/resolv.conf.pulsebay-saved";
};

class ResolvConfBackend : public DNSBackend {
 public:
  static constexpr const char* serviceID = "resolv.conf";

  // Where a line for the administrator goes (the journal, unless a test listens).
  using Note = std::function<void(const std::string&)>;

  explicit ResolvConfBackend(ResolvConfPaths paths = {}, Note note = journalNote)
      : paths_(std::move(paths)), note_(std::move(note)) {}

  std::vector<NetworkServiceInfo> services() override;
  void setDNS(const std::optional<std::vector<std::string>>& servers, const std::vector<std::string>& ids) override;

  // The text with its "nameserver" lines replaced by one line for each server.
  static std::string withNameservers(std::string_view text, const std::vector<std::string>& servers);
  // The saved copy: the comment line naming the digest of what we wrote, then the original.
  static std::string savedText(std::string_view original, std::string_view written);
  // The lowercase hexadecimal SHA-256 of a text.
  static std::string digest(std::string_view text);
  static void journalNote(const std::string& line);

 private:
  void revert(const std::string& name);

  ResolvConfPaths paths_;
  Note note_;
};

}  // namespace pulsebay::helper
