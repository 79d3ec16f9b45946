// A stand-in for a desktop panel's tray host on a session bus: it owns the StatusNotifierWatcher
// name, takes item registrations, and reads an item's properties whenever the item says one changed,
// as a panel does to redraw it. bench-peers runs the tray program against it so that the program
// sees a host and keeps its panel closed, and pays for its item's updates as it would on a desktop.
//   g++ -std=c++20 -O2 tray_host.cpp $(pkg-config --cflags --libs sdbus-c++) -o tray_host
#include <sdbus-c++/sdbus-c++.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

int main() {
  auto bus = sdbus::createSessionBusConnection();
  auto reader = sdbus::createSessionBusConnection();  // synchronous reads, off the serving connection
  std::vector<std::string> items;
  unsigned long reads = 0;

  auto watcher = sdbus::createObject(*bus, "/StatusNotifierWatcher");
  const char* iface = "org.kde.StatusNotifierWatcher";
  watcher->registerMethod("RegisterStatusNotifierItem").onInterface(iface).implementedAs([&](const std::string& service) {
    items.push_back(service);
  });
  watcher->registerMethod("RegisterStatusNotifierHost").onInterface(iface).implementedAs([](const std::string&) {});
  watcher->registerProperty("IsStatusNotifierHostRegistered").onInterface(iface).withGetter([] { return true; });
  watcher->registerProperty("ProtocolVersion").onInterface(iface).withGetter([] { return 0; });
  watcher->registerProperty("RegisteredStatusNotifierItems").onInterface(iface).withGetter([&] { return items; });
  watcher->registerSignal("StatusNotifierItemRegistered").onInterface(iface).withParameters<std::string>();
  watcher->registerSignal("StatusNotifierHostRegistered").onInterface(iface);
  watcher->finishRegistration();

  // Any change an item announces: read all its properties back, icon pixmaps and tool tip included.
  bus->addMatch("type='signal',interface='org.kde.StatusNotifierItem'", [&](sdbus::Message& message) {
    try {
      auto item = sdbus::createProxy(*reader, message.getSender(), "/StatusNotifierItem");
      std::map<std::string, sdbus::Variant> properties;
      item->callMethod("GetAll")
          .onInterface("org.freedesktop.DBus.Properties")
          .withArguments(std::string("org.kde.StatusNotifierItem"))
          .storeResultsTo(properties);
      ++reads;
    } catch (const sdbus::Error& error) {
      std::fprintf(stderr, "tray_host: %s\n", error.getMessage().c_str());
    }
  }, sdbus::floating_slot);

  bus->requestName(iface);
  bus->enterEventLoop();
}
