#pragma once
// Software updates. Pulsebay is installed from distribution packages, which the system's package
// manager updates, so the program runs no update checks of its own: the flags stay off, no update is
// ever announced, and `offReason` tells the settings page where updates come from.

#include <optional>
#include <string>

#include <QObject>

namespace pulsebay::app {

using OptionalUpdateText = std::optional<std::string>;

class Updater : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)
  Q_PROPERTY(bool automaticallyChecks READ automaticallyChecks NOTIFY automaticallyChecksChanged)
  Q_PROPERTY(pulsebay::app::OptionalUpdateText offReason READ offReason NOTIFY offReasonChanged)
  Q_PROPERTY(pulsebay::app::OptionalUpdateText available READ available NOTIFY availableChanged)

 public:
  static constexpr const char* systemUpdatesReason = "Updates come with your system's software updates.";

  // `start` asks for the updater to run; there is no updater to run here, so either way nothing is
  // started and only the reason is set.
  explicit Updater(bool start, QObject* parent = nullptr);

  bool canCheck() const { return canCheck_; }
  bool automaticallyChecks() const { return automaticallyChecks_; }
  const OptionalUpdateText& offReason() const { return offReason_; }
  const OptionalUpdateText& available() const { return available_; }
  // Whether an updater runs that the settings page could drive; never here.
  bool hasController() const { return false; }

  void setOffReason(OptionalUpdateText reason);
  // Copies the running updater's flags; without one there is nothing to copy.
  void refresh() {}

 Q_SIGNALS:
  void canCheckChanged();
  void automaticallyChecksChanged();
  void offReasonChanged();
  void availableChanged();

 private:
  bool canCheck_ = false;
  bool automaticallyChecks_ = false;
  OptionalUpdateText offReason_;
  OptionalUpdateText available_;
};

}  // namespace pulsebay::app
