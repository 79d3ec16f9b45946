#pragma once
// The few lines a normal run writes: one line on standard error for a fault the user can act on
// (a file of theirs that can't be read or written, a desktop facility that is missing). A missing
// facility is said once and not again while it stays missing; once it is back, a new loss is said
// again. Safe from any thread.

#include <functional>
#include <string_view>

namespace pulsebay::ProblemLines {

// A desktop facility, a tool of ours the application runs (pulsebay-nettop, pulsebay-netquality), or
// the user's autostart entry (that can't be written or removed while its folder stays read-only).
enum class Facility { sessionBus, systemBus, notificationServer, logind, trayHost, nettop, netquality, autostartEntry, count };

// "<program>: <sentence>" and a line feed.
void say(std::string_view sentence);

// Says `sentence` unless `facility` was already said missing and not found present since.
void missing(Facility facility, std::string_view sentence);
void present(Facility facility);

// Tests: where the lines go instead (the sentence with the program's name in front, no line feed);
// an empty function restores standard error and forgets what was said.
void setSinkForTesting(std::function<void(std::string_view line)> sink);

}  // namespace pulsebay::ProblemLines
