#pragma once
// The panel's DNS section: a small heading, the provider picker, a status row (a switch or flush
// under way) with "Flush cache" and "Custom…" on its right, then full-width lines for the helper's
// approval, the last error or the custom or other servers in effect, and the notice of the last
// flush, which take room only while they show. It shows the DNS controller's display for the current
// network and turns clicks into the controller's requests.

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/engine_snapshot.hpp"
#include "viewmodels/dns_switcher_model.hpp"
#include "views/keyboard_focus.hpp"

class QLabel;
class QToolButton;

namespace pulsebay::app {

class BusySpinner;
class CustomDNSEditor;
class DNSController;
class ElidedLabel;
class ProviderPicker;
struct DNSDisplay;

class DNSSwitcherView : public QWidget {
  Q_OBJECT
 public:
  // Follows the controller; choices, flushes and approvals go to it.
  explicit DNSSwitcherView(DNSController& controller, QWidget* parent = nullptr);
  // Unbound: shows what showDisplay() gives and emits the requests.
  explicit DNSSwitcherView(QWidget* parent = nullptr);

  // The current network, from the engine's snapshot.
  void apply(const std::optional<pulsebay::EngineSnapshot>& snapshot);
  void showDisplay(const DNSDisplay& display);

  const DNSStatusItem& statusItem() const { return status_; }
  ProviderPicker* picker() const { return picker_; }
  QToolButton* flushButton() const { return flush_; }
  QToolButton* customButton() const { return custom_; }
  QLabel* noticeLabel() const { return notice_; }
  QLabel* progressLabel() const { return progressText_; }
  QWidget* statusWidget() const;
  CustomDNSEditor* editor() const { return editor_; }
  bool editingCustom() const { return editingCustom_; }

 Q_SIGNALS:
  void selectRequested(const pulsebay::DNSSelection& selection);
  void flushRequested();
  void approveRequested();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void openEditor();
  void refreshFromController();
  void fitMessages();

  DNSController* controller_ = nullptr;
  std::optional<EngineSnapshot> snapshot_;
  std::vector<std::string> editorInitial_;
  DNSStatusItem status_;
  bool editingCustom_ = false;
  SectionFocus focus_;

  ProviderPicker* picker_;
  BusySpinner* spinner_;
  QLabel* progressText_;
  QWidget* messages_;
  QLabel* approval_;
  QLabel* warningIcon_;
  QLabel* warningText_;
  ElidedLabel* servers_;
  QWidget* nothing_;
  QToolButton* flush_;
  QToolButton* custom_;
  QLabel* notice_;
  CustomDNSEditor* editor_;
};

}  // namespace pulsebay::app
