// DNS server lists typed by the user or sent to the helper: a list that validates has at most
// eight entries, each already in its canonical form.

#include "dns/server_list_validator.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;

namespace {

void checkList(const std::vector<std::string>& servers) {
  FUZZ_CHECK(servers.size() <= ServerListValidator::maxServers);
  for (const auto& server : servers) FUZZ_CHECK(ServerListValidator::canonical(server) == server);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::text(data, size);

  try {
    const auto servers = ServerListValidator::validate(text);
    FUZZ_CHECK(!servers.empty());
    checkList(servers);
    FUZZ_CHECK(ServerListValidator::validate(servers) == servers);
  } catch (const ServerListError& error) {
    FUZZ_CHECK(!error.message().empty());
  }

  // The helper's form: one entry per line.
  try {
    checkList(ServerListValidator::validate(fuzz::lines(text)));
  } catch (const ServerListError& error) {
    FUZZ_CHECK(!error.message().empty());
  }

  if (const auto address = ServerListValidator::canonical(text)) {
    FUZZ_CHECK(ServerListValidator::canonical(*address) == address);
  }
  return 0;
}
