#pragma once
// One line of the panel's hop list: status dot, name and detail line, and for the router, DNS and
// internet hops a sparkline with the current latency and an anomaly note. Resting the pointer on
// the row opens its detail window; a click pins it open until the next click or a dismissal.
// To the keyboard and a screen reader it is a button with an expanded state: Space or Return opens
// the detail and puts the focus in it, Escape closes it and puts the focus back on the row.

#include <QWidget>

#include <memory>
#include <optional>

#include "model/engine_snapshot.hpp"
#include "viewmodels/hop_row_model.hpp"
#include "viewmodels/hover_pin.hpp"
#include "views/hover_delay.hpp"

class QLabel;

namespace pulsebay::app {

class ElidedLabel;
class HopDetailView;
class Sparkline;
class StatusDot;

class HopRowView : public QWidget {
  Q_OBJECT
 public:
  // `delay` paces the hover; a Qt timer when null.
  explicit HopRowView(HopID hop, QWidget* parent = nullptr, std::unique_ptr<HoverDelay> delay = nullptr);
  ~HopRowView() override;

  HopID hop() const { return hop_; }

  // Shows the row for a snapshot; an open detail follows it.
  void apply(const HopRowModel& model, std::shared_ptr<const EngineSnapshot> snapshot, Date now);

  // Closes the detail as a click elsewhere does (a pinned one too).
  void dismissDetail();
  // Puts an open detail beside the panel, level with the row (after the panel or the row moved).
  void placeDetail();

  const HoverPin& state() const { return state_; }
  const HopRowModel& model() const { return model_; }
  // The detail window, made when first opened; null before.
  HopDetailView* detail() const { return detail_; }
  Sparkline* sparkline() const { return sparkline_; }
  // The detail line as shown now.
  QString shownDetail() const;

 Q_SIGNALS:
  // The detail window opened (by the pointer or a click).
  void detailOpened(pulsebay::HopID hop);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void hoverChanged(bool inside);
  void togglePinned();
  // Shows, hides and places the detail window after any change of `state_`.
  void sync();
  void moveDetail();
  void chooseDetailText();
  void restyle();

  HopID hop_;
  HoverPin state_;
  std::unique_ptr<HoverDelay> delay_;
  HopRowModel model_;
  std::shared_ptr<const EngineSnapshot> snapshot_;
  Date now_{};
  bool pressed_ = false;
  bool fromKeyboard_ = false;

  StatusDot* dot_;
  ElidedLabel* name_;
  ElidedLabel* detailText_;
  QLabel* lock_;
  Sparkline* sparkline_ = nullptr;
  QLabel* latency_ = nullptr;
  QLabel* anomaly_ = nullptr;
  HopDetailView* detail_ = nullptr;
};

}  // namespace pulsebay::app
