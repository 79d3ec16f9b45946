/*
 * Builds each line from the program's short name and a sentence, then hands it to the sink if one
 * is set, or else writes it to standard error. One shared state holds the mutex, the facilities
 * already said and the sink. Each public function keeps that mutex locked while it works, so lines
 * from several threads don't mix.
 */
#include "platform/problem_lines.hpp"

#include <errno.h>
#include <unistd.h>

#include <bitset>
#include <mutex>
#include <string>

namespace pulsebay::ProblemLines {

namespace {

struct State {
  std::mutex mutex;
  std::bitset<6> said;  // by Facility
  std::function<void(std::string_view)> sink;
};

State& state() {
  static State instance;
  return instance;
}

// Under the mutex.
void write(State& s, std::string_view sentence) {
  std::string line = std::string(program_invocation_short_name) + ": " + std::string(sentence);
  if (s.sink) {
    // Runs with the mutex held, so a sink must not call back into these functions.
    s.sink(line);
    return;
  }
  line += '\n';
  // A write may take only part of the line, so the rest is sent again; after an error other than
  // EINTR it is dropped.
  for (std::string_view rest = line; !rest.empty();) {
    const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void say(std::string_view sentence) {
  auto& s = state();
  const std::lock_guard lock(s.mutex);
  write(s, sentence);
}

void missing(Facility facility, std::string_view sentence) {
  auto& s = state();
  const std::lock_guard lock(s.mutex);
  const auto index = static_cast<std::size_t>(facility);
  if (s.said.test(index)) return;
  s.said.set(index);
  write(s, sentence);
}

void present(Facility facility) {
  auto& s = state();
  const std::lock_guard lock(s.mutex);
  s.said.reset(static_cast<std::size_t>(facility));
}

void setSinkForTesting(std::function<void(std::string_view line)> sink) {
  auto& s = state();
  const std::lock_guard lock(s.mutex);
  s.sink = std::move(sink);
  s.said.reset();
}

}  // namespace pulsebay::ProblemLines
