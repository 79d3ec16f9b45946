#pragma once
// An 8 × 8 circle in a status colour (a hop row's dot, the verdict's severity).

#include <QWidget>

#include "model/hop_status.hpp"

namespace pulsebay::app {

class StatusDot : public QWidget {
  Q_OBJECT
 public:
  explicit StatusDot(QWidget* parent = nullptr);

  void setStatus(HopStatus status);
  HopStatus status() const { return status_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  HopStatus status_ = HopStatus::unknown;
};

}  // namespace pulsebay::app
