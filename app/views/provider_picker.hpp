#pragma once
// A segmented control of the DNS providers: one button per row of the provider table. A click is
// a request: the control emits the provider clicked and goes straight back to the choice in effect,
// which moves only when its owner calls setSelection with the new one.
// To the keyboard and a screen reader it is one group of radio buttons named "DNS server": one Tab
// stop, arrows move focus, Space or Return ask as a click does.

#include <QWidget>

#include <optional>
#include <vector>

#include "dns/dns_provider.hpp"

class QButtonGroup;
class QToolButton;

namespace pulsebay::app {

class ProviderPicker : public QWidget {
  Q_OBJECT
 public:
  static constexpr int naturalWidth = 316;

  explicit ProviderPicker(QWidget* parent = nullptr);

  // The choice in effect; absent selects no segment (a custom or other list).
  void setSelection(std::optional<DNSProviderID> selection);
  std::optional<DNSProviderID> selection() const { return selection_; }
  // The segment shown as selected, -1 for none.
  int shownSegment() const;
  QToolButton* segment(int index) const;

  QSize sizeHint() const override;

 Q_SIGNALS:
  void chosen(pulsebay::DNSProviderID id);

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void restyle();
  void clicked(int index);
  void sync();
  void moveFocus(int from, int step);
  void setTabStop(int index);
  int restingStop() const;

  std::optional<DNSProviderID> selection_;
  QButtonGroup* group_;
  std::vector<QToolButton*> segments_;
};

}  // namespace pulsebay::app
