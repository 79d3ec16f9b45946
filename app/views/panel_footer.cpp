/*
 * Puts two flat buttons at the two ends of a row and passes their clicks on as signals. Copying
 * and quitting are left to the owner, which reports back through setCopied and setCanCopy.
 */
#include "views/panel_footer.hpp"

#include <QHBoxLayout>
#include <QPushButton>

#include <algorithm>

namespace pulsebay::app {

namespace {

QPushButton* footerButton(const QString& title, QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  button->setFlat(true);
  QFont font = button->font();
  font.setPixelSize(12);
  button->setFont(font);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

PanelFooter::PanelFooter(QWidget* parent) : QWidget(parent) {
  copy_ = footerButton(QStringLiteral("Copy diagnostics"), this);
  copy_->setToolTip(QStringLiteral("Copies the verdict, each hop, DNS, VPN, public IP and last speed test as text"));
  // Stays disabled until the owner calls setCanCopy(true).
  copy_->setEnabled(false);
  quit_ = footerButton(QStringLiteral("Quit Pulsebay"), this);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 8, 14, 8);
  row->addWidget(copy_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  row->addWidget(quit_, 0, Qt::AlignVCenter);

  connect(copy_, &QPushButton::clicked, this, &PanelFooter::copyRequested);
  connect(quit_, &QPushButton::clicked, this, &PanelFooter::quitRequested);
}

// The width is measured before the text changes. If the long title needs 120 pixels and "Copied"
// 60, the first call fixes the minimum at 120, and the maximum taken here keeps later calls from
// lowering it.
void PanelFooter::setCopied(bool copied) {
  // The button keeps the width of its longer title, so that "Copied" doesn't shrink it under the
  // pointer.
  copy_->setMinimumWidth(std::max(copy_->minimumWidth(), copy_->sizeHint().width()));
  copy_->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy diagnostics"));
}

void PanelFooter::setCanCopy(bool canCopy) { copy_->setEnabled(canCopy); }

}  // namespace pulsebay::app
