#pragma once

#include <vector>

#include "model/check_results.hpp"
#include "model/network_snapshot.hpp"
#include "model/notice.hpp"

namespace pulsebay::NoticeBuilder {

// Warnings about the network, in this order: open or weak Wi-Fi, TLS interception, DNS rewriting.
std::vector<Notice> notices(const NetworkSnapshot& network, InterceptionResult interception,
                            DNSRewriteResult dnsRewrite);

}  // namespace pulsebay::NoticeBuilder
