#include "viewmodels/launch_options.hpp"

#include <algorithm>

namespace pulsebay::app {

bool showsStatusItem(const std::vector<std::string>& arguments) {
  return std::none_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
    return argument == "--ui-test-panel" || argument == "--check-panel-layout";
  });
}

}  // namespace pulsebay::app
