// Output of the per-process byte counter: process rows and the connections of a process.

#include "tools/nettop_parser.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzz::text(data, size));

  const auto reading = NettopParser::parse(text);
  if (!reading.isUnavailable()) {
    FUZZ_CHECK(NettopParser::hasHeader(text));
    // An empty reading is the header alone: the tool found nothing on the network.
    FUZZ_CHECK(!reading.processes->empty() || NettopParser::processRows(text).empty());
  }
  for (const auto& process : NettopParser::processRows(text)) FUZZ_CHECK(!process.name.empty());

  for (const auto& [pid, connections] : NettopParser::parseConnections(text)) {
    (void)pid;
    for (const auto& connection : connections) FUZZ_CHECK(connection.remoteHost != "*");
  }
  return 0;
}
