#pragma once
// One application of the traffic section: a clickable row (icon, name cut at its end, rates,
// chevron) and, while expanded, its busiest connections underneath.

#include <QAbstractButton>
#include <QIcon>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/nettop_parser.hpp"
#include "tools/traffic_rates.hpp"

class QLabel;
class QVBoxLayout;

namespace pulsebay::app {

class ElidedLabel;

class TrafficAppRow : public QWidget {
  Q_OBJECT
 public:
  explicit TrafficAppRow(std::int32_t pid, QWidget* parent = nullptr);

  // `connections` are shown only when `expanded`.
  void apply(const std::string& name, const QIcon& icon, const Rate& rate, bool expanded,
             const std::vector<std::pair<ConnectionBytes, Rate>>& connections);

  std::int32_t pid() const { return pid_; }
  QAbstractButton* button() const { return button_; }
  bool expanded() const { return expanded_; }
  ElidedLabel* nameLabel() const { return name_; }
  // The texts of the connection list shown under the row ("No busy connections right now." alone
  // when the list is empty); empty while collapsed.
  QStringList connectionTexts() const;

 Q_SIGNALS:
  void toggled(std::int32_t pid);

 private:
  void rebuildConnections(const std::vector<std::pair<ConnectionBytes, Rate>>& connections);

  std::int32_t pid_;
  bool expanded_ = false;
  QAbstractButton* button_;
  QLabel* icon_;
  ElidedLabel* name_;
  QLabel* rate_;
  QLabel* chevron_;
  QWidget* connections_;
  QVBoxLayout* connectionsLayout_;
  std::vector<std::pair<ConnectionBytes, Rate>> shownConnections_;
};

}  // namespace pulsebay::app
