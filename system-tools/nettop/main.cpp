// pulsebay-nettop: one sample of the bytes each process has moved over its TCP connections (its
// open ones, and those closed since an earlier sample saw them), printed as comma-separated rows. Arguments, in any order:
//   -P            process rows only (no connection rows)
//   -p <pid>      only this process
//   -L 1          one sample (the only count there is)
//   -J bytes_in,bytes_out   the columns (the only ones there are)
//   -x, -n        accepted; numbers are always raw and addresses never resolved
// Exit status: 0 with the sample on standard output, 1 when the socket table can't be read,
// 2 for arguments it doesn't take.

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>
#include <vector>

#include "nettop_sample.hpp"

namespace {

constexpr std::string_view usage =
    "usage: pulsebay-nettop [-P] [-p pid] [-x] [-n] -L 1 -J bytes_in,bytes_out\n";

std::optional<pulsebay::nettop::SampleOptions> parseArguments(const std::vector<std::string_view>& arguments) {
  pulsebay::nettop::SampleOptions options;
  bool sampleCount = false;
  bool columns = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto argument = arguments[i];
    const auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= arguments.size()) return std::nullopt;
      return arguments[++i];
    };
    if (argument == "-P") {
      options.connections = false;
    } else if (argument == "-x" || argument == "-n") {
      continue;
    } else if (argument == "-L") {
      const auto count = value();
      if (!count || *count != "1") return std::nullopt;
      sampleCount = true;
    } else if (argument == "-J") {
      const auto names = value();
      if (!names || *names != "bytes_in,bytes_out") return std::nullopt;
      columns = true;
    } else if (argument == "-p") {
      const auto text = value();
      if (!text) return std::nullopt;
      pid_t pid = 0;
      const auto* end = text->data() + text->size();
      const auto [stop, error] = std::from_chars(text->data(), end, pid);
      if (text->empty() || error != std::errc{} || stop != end || pid <= 0) return std::nullopt;
      options.pid = pid;
    } else {
      return std::nullopt;
    }
  }
  if (!sampleCount || !columns) return std::nullopt;
  return options;
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const auto options = parseArguments(arguments);
  if (!options) {
    writeAll(STDERR_FILENO, usage);
    return 2;
  }
  const auto text = pulsebay::nettop::sample(*options);
  if (!text) return 1;
  return writeAll(STDOUT_FILENO, *text) ? 0 : 1;
}
