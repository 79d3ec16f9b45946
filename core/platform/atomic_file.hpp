#pragma once
// Writing a file of the user's whole or not at all: the text goes to a temporary file beside it
// (`<name>.pulsebay-XXXXXX`), flushed to disk, then renamed over the old file, so a crash or a kill
// leaves either the old file or the new one. A temporary file that a killed writer left behind is
// removed by the next write of the same file.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pulsebay::AtomicFile {

// Absent on success; otherwise the cause (the system's words for what failed).
std::optional<std::string> write(const std::filesystem::path& file, std::string_view text, mode_t mode);

// Whether `name` is one of our temporary names for `file`'s name.
bool isTemporaryName(std::string_view name, std::string_view fileName);

}  // namespace pulsebay::AtomicFile
