#include "views/custom_dns_editor.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "viewmodels/section_texts.hpp"
#include "views/section_style.hpp"

namespace pulsebay::app {

using sectionStyle::qt;
using sectionStyle::Tone;

CustomDNSEditor::CustomDNSEditor(const QString& actionTitle, QWidget* parent) : QWidget(parent, Qt::Popup) {
  setFixedWidth(width);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(8);

  title_ = sectionStyle::label(qt(texts::customDNSServers), 13, Tone::primary, false, this, QFont::DemiBold);
  layout->addWidget(title_);

  field_ = new QLineEdit(this);
  field_->setPlaceholderText(qt(texts::editorPlaceholder));
  field_->setAccessibleName(qt(texts::editorFieldName));
  field_->setFont(sectionStyle::font(field_->font(), 12));
  field_->setClearButtonEnabled(false);
  layout->addWidget(field_);

  message_ = sectionStyle::label(QString(), 11, Tone::secondary, true, this);
  layout->addWidget(message_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(qt(texts::cancel), this);
  action_ = new QPushButton(QString(actionTitle).replace(QLatin1Char('&'), QStringLiteral("&&")), this);
  sectionStyle::makeSmall(cancel_);
  sectionStyle::makeSmall(action_);
  buttons->addWidget(cancel_);
  buttons->addWidget(action_);
  layout->addLayout(buttons);

  connect(field_, &QLineEdit::textChanged, this, &CustomDNSEditor::textEdited);
  // Return reaches only the field (no dialog, no default button), and the button only clicks:
  // both go through submit(), which checks the text again.
  connect(field_, &QLineEdit::returnPressed, this, &CustomDNSEditor::submit);
  connect(action_, &QPushButton::clicked, this, &CustomDNSEditor::submit);
  connect(cancel_, &QPushButton::clicked, this, [this] { finish(false); });
  textEdited();
}

void CustomDNSEditor::open(const std::vector<std::string>& initial, QWidget* anchor) {
  open_ = true;
  field_->setText(QString::fromStdString(CustomDNSEditorModel::fieldText(initial)));
  adjustSize();
  if (anchor) {
    const QPoint top = anchor->mapToGlobal(QPoint(anchor->width() / 2, 0));
    QPoint at(top.x() - width / 2, top.y() - height() - 4);
    if (const QScreen* screen = anchor->screen()) {
      const QRect area = screen->availableGeometry();
      if (at.y() < area.top()) at.setY(anchor->mapToGlobal(QPoint(0, anchor->height())).y() + 4);
      at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width + 1)));
    }
    move(at);
  }
  show();
  raise();
  activateWindow();
  field_->setFocus(Qt::PopupFocusReason);
  field_->end(false);
}

void CustomDNSEditor::submit() {
  model_ = CustomDNSEditorModel::make(field_->text().toStdString());
  restyle();
  if (!model_.parsed) return;
  const std::vector<std::string> servers = *model_.parsed;
  finish(true);
  Q_EMIT used(servers);
}

void CustomDNSEditor::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    finish(false);
    return;
  }
  QWidget::keyPressEvent(event);
}

void CustomDNSEditor::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A click outside closes the popup without close(): that is a dismissal too, told once.
  if (open_) {
    open_ = false;
    Q_EMIT dismissed();
  }
}

void CustomDNSEditor::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) restyle();
}

void CustomDNSEditor::textEdited() {
  model_ = CustomDNSEditorModel::make(field_->text().toStdString());
  restyle();
}

void CustomDNSEditor::restyle() {
  message_->setText(QString::fromStdString(model_.message));
  sectionStyle::setTone(message_, model_.messageIsWarning ? Tone::warning : Tone::secondary);
  action_->setEnabled(model_.parsed.has_value());
}

void CustomDNSEditor::finish(bool handedOver) {
  const bool wasOpen = open_;
  open_ = false;
  hide();
  if (wasOpen && !handedOver) Q_EMIT dismissed();
}

}  // namespace pulsebay::app
