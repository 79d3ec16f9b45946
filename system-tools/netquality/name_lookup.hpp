#pragma once
// The test servers' addresses, looked up before any transfer within the run's limit: the system
// resolver can't be interrupted, and a DNS server that doesn't answer would otherwise hold libcurl
// (and the run) for as long as the resolver's own timeouts add up to.

#include <chrono>
#include <string>
#include <variant>
#include <vector>

namespace pulsebay::netquality {

// libcurl's CURLOPT_RESOLVE entries ("host:port:address,address"), one per host and port of `urls`
// that is a name (an address in a URL needs no lookup); or one sentence saying which name could not
// be looked up, or that the lookup took until `deadline`. A lookup still running at the deadline is
// left to finish on its own thread. No lookup starts while a file it would read is a FIFO, a device
// or too large (NameLookupFiles::problem): the sentence then names that file.
std::variant<std::vector<std::string>, std::string> lookUpHosts(const std::vector<std::string>& urls,
                                                                std::chrono::steady_clock::time_point deadline);

}  // namespace pulsebay::netquality
