/*
 * Collects the warnings that apply to a network, one independent test after another, so the result
 * holds from none to three notices and their order is the order of the tests.
 */
#include "model/notice_builder.hpp"

#include "model/glyphs.hpp"

namespace pulsebay::NoticeBuilder {

std::vector<Notice> notices(const NetworkSnapshot& network, InterceptionResult interception,
                            DNSRewriteResult dnsRewrite) {
  std::vector<Notice> result;
  // Null for a link that isn't Wi-Fi, which skips the security test; the two checks further down
  // still run.
  if (const auto* wifi = network.link.wifiInfo()) {
    const std::string wiFi(glyph::wiFi);
    const auto& security = wifi->security;
    if (security.kind() == WiFiSecurity::Kind::open) {
      result.push_back({Notice::Kind::openWiFi,
                        "No " + wiFi + " password: anyone nearby can see traffic that isn't encrypted."});
    } else if (security.kind() == WiFiSecurity::Kind::weak) {
      // `weakMode` is read only after the kind is known to be weak.
      result.push_back({Notice::Kind::weakWiFi,
                        "Old " + wiFi + " security (" + security.weakMode() + "): it can be broken in minutes."});
    }
  }
  if (interception == InterceptionResult::intercepted) {
    result.push_back({Notice::Kind::interception,
                      "Secure web traffic is decrypted by a certificate installed on this computer, usually a "
                      "company filter or antivirus."});
  }
  if (dnsRewrite == DNSRewriteResult::rewritten) {
    result.push_back({Notice::Kind::dnsRewritten, "This network's DNS changes answers."});
  }
  return result;
}

}  // namespace pulsebay::NoticeBuilder
