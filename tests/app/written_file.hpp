#pragma once
// The text a program started by the code under test writes to a file, once the file is there.

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <QTest>

namespace pulsebay::app::testing {

// Waits (running the event loop) up to `ms` for `file`, gives its writer a moment to finish, and
// returns its text; absent when it never appears.
inline std::optional<std::string> writtenFile(const std::filesystem::path& file, int ms = 5000) {
  if (!QTest::qWaitFor([&] { return std::filesystem::exists(file); }, ms)) return std::nullopt;
  QTest::qWait(50);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace pulsebay::app::testing
