#pragma once
// The program's command-line switches: "--ui-test-panel" and "--check-panel-layout" show the panel
// as an ordinary window and put no item in the tray. Everything else runs as usual.

#include <string>
#include <vector>

namespace pulsebay::app {

// False when one of the two switches is among the arguments, exactly as written (the program's
// own path included).
bool showsStatusItem(const std::vector<std::string>& arguments);

}  // namespace pulsebay::app
