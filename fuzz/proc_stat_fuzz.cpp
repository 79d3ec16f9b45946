// A process's /proc/<pid>/stat line, read for the start time that names the process to polkit. The
// command name between the parentheses is the process's own and may hold anything.

#include <string>

#include "platform/polkit_authority.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text(data, size);
  const auto startTime = PolkitAuthority::startTimeFromStat(text);
  if (!startTime) return 0;
  // The number stands in the text after the command name, between blanks.
  const auto close = text.rfind(')');
  FUZZ_CHECK(close != std::string_view::npos);
  const std::string digits = std::to_string(*startTime);
  const auto after = text.substr(close + 1);
  FUZZ_CHECK(after.find(digits + ' ') != std::string_view::npos);

  // The same fields after a command name made of the whole text are read the same.
  const std::string wrapped = "1 (" + std::string(text) + ") " + std::string(after);
  FUZZ_CHECK(PolkitAuthority::startTimeFromStat(wrapped) == startTime);
  return 0;
}
