#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pulsebay::ResolvConf {

// The resolver addresses a resolv.conf text puts in effect, in order, read as the C library reads
// them: the first three "nameserver" lines whose address parses (it uses no more), then without
// loopback addresses, which are local caches or stubs and not the DNS hop.
std::vector<std::string> nameservers(std::string_view text);

// The same with the loopback addresses kept: the resolvers the C library asks, a local cache or
// stub included.
std::vector<std::string> nameserversInEffect(std::string_view text);

// The same for a file; a missing or unreadable file gives no servers.
std::vector<std::string> readNameservers(const std::filesystem::path& path);
std::vector<std::string> readNameserversInEffect(const std::filesystem::path& path);

// Whether an address text is a loopback address (127.0.0.0/8 or ::1).
bool isLoopback(std::string_view address);

}  // namespace pulsebay::ResolvConf
