#pragma once
// The panel's bottom row: "Copy diagnostics" (reads "Copied" once copied, until the panel closes)
// and "Quit Pulsebay".

#include <QWidget>

class QPushButton;

namespace pulsebay::app {

class PanelFooter : public QWidget {
  Q_OBJECT
 public:
  explicit PanelFooter(QWidget* parent = nullptr);

  void setCopied(bool copied);
  void setCanCopy(bool canCopy);

  QPushButton* copyButton() const { return copy_; }
  QPushButton* quitButton() const { return quit_; }

 Q_SIGNALS:
  void copyRequested();
  void quitRequested();

 private:
  QPushButton* copy_;
  QPushButton* quit_;
};

}  // namespace pulsebay::app
