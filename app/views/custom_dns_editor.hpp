#pragma once
// The editor of a custom DNS server list, shown as a popover above the button that opened it, with an
// edge and a shadow so that it stands apart from the panel under it in either palette. The
// text is checked on every edit; the list goes to its owner only when it is valid, from Return or
// the action button, once per press. Cancel, Escape and a click outside close it without a word.

#include <QWidget>

#include <string>
#include <vector>

#include "viewmodels/custom_dns_editor_model.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace pulsebay::app {

class CustomDNSEditor : public QWidget {
  Q_OBJECT
 public:
  static constexpr int width = 280;  // the shadow included
  static constexpr int shadow = 4;

  // `actionTitle` names the button that hands the list over ("Use" or "Save").
  explicit CustomDNSEditor(const QString& actionTitle, QWidget* parent = nullptr);

  // Starts again from `initial` with the cursor in the field, and shows the editor as a popover
  // above `anchor` (or where it is, without one); below it when above would cover `keepClear` (the
  // control that closes the page) or leave the screen.
  void open(const std::vector<std::string>& initial, QWidget* anchor, const QWidget* keepClear = nullptr);
  // Where the popover goes, in screen coordinates: centred above the anchor, else below it; inside
  // the screen's available area from side to side.
  static QPoint placement(const QRect& anchor, const QSize& size, const QRect& area, const QRect& keepClear);
  // Hands the list over when the text is valid; does nothing otherwise.
  void submit();

  const CustomDNSEditorModel& model() const { return model_; }
  QLineEdit* field() const { return field_; }
  QLabel* messageLine() const { return message_; }
  QPushButton* actionButton() const { return action_; }
  QPushButton* cancelButton() const { return cancel_; }

 Q_SIGNALS:
  // A valid list in canonical form.
  void used(const std::vector<std::string>& servers);
  // Closed without a list: Cancel, Escape or a click outside.
  void dismissed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void textEdited();
  void restyle();
  void finish(bool handedOver);

  CustomDNSEditorModel model_;
  bool open_ = false;  // opened and not yet closed
  QLabel* title_;
  QLineEdit* field_;
  QLabel* message_;
  QPushButton* cancel_;
  QPushButton* action_;
};

}  // namespace pulsebay::app
