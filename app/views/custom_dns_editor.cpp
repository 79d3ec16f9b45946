#include "views/custom_dns_editor.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "viewmodels/section_texts.hpp"
#include "views/accessible_roles.hpp"
#include "views/section_style.hpp"

namespace pulsebay::app {

using sectionStyle::qt;
using sectionStyle::Tone;

// The message line's width: the editor's, less its margins and its shadow.
constexpr int messageWidth = CustomDNSEditor::width - 2 * 14 - CustomDNSEditor::shadow;

CustomDNSEditor::CustomDNSEditor(const QString& actionTitle, QWidget* parent) : QWidget(parent, Qt::Popup) {
  setFixedWidth(width);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14 + shadow, 14 + shadow);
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
  setAccessibleRole(message_, AccessibleRole::liveMessage);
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

QPoint CustomDNSEditor::placement(const QRect& anchor, const QSize& size, const QRect& area, const QRect& keepClear) {
  constexpr int gap = 4;
  QPoint at(anchor.center().x() - size.width() / 2, anchor.top() - gap - size.height());
  const bool coversCloser = !keepClear.isNull() && QRect(at, size).intersects(keepClear);
  if ((!area.isNull() && at.y() < area.top()) || coversCloser) at.setY(anchor.bottom() + 1 + gap);
  if (!area.isNull()) {
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
  }
  return at;
}

void CustomDNSEditor::open(const std::vector<std::string>& initial, QWidget* anchor, const QWidget* keepClear) {
  open_ = true;
  field_->setText(QString::fromStdString(CustomDNSEditorModel::fieldText(initial)));
  adjustSize();
  if (anchor) {
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QRect clear = keepClear ? QRect(keepClear->mapToGlobal(QPoint(0, 0)), keepClear->size()) : QRect();
    const QScreen* screen = anchor->screen();
    move(placement(anchorRect, size(), screen ? screen->availableGeometry() : QRect(), clear));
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

void CustomDNSEditor::paintEvent(QPaintEvent*) {
  // The shadow falls on the popover's own lower and right margin (a window of its own can't draw
  // outside itself without a compositor), and a one-pixel edge goes round it.
  QPainter painter(this);
  const QPalette& colours = palette();
  painter.fillRect(rect(), colours.color(QPalette::Window));
  const bool dark = colours.color(QPalette::Window).lightness() < 128;
  for (int i = 0; i < shadow; ++i) {
    QColor shade(0, 0, 0);
    shade.setAlphaF(static_cast<float>((dark ? 0.5 : 0.16) * (shadow - i) / shadow));
    painter.fillRect(QRect(i + 3, height() - shadow + i, width - i - 3, 1), shade);
    painter.fillRect(QRect(width - shadow + i, i + 3, 1, height() - i - 3), shade);
  }
  QColor edge = colours.color(QPalette::WindowText);
  edge.setAlphaF(dark ? 0.45f : 0.3f);
  painter.setPen(edge);
  painter.drawRect(QRect(0, 0, width - shadow - 1, height() - shadow - 1));
}

void CustomDNSEditor::textEdited() {
  model_ = CustomDNSEditorModel::make(field_->text().toStdString());
  restyle();
}

void CustomDNSEditor::restyle() {
  const QString message = QString::fromStdString(model_.message);
  // The field is described by the line under it; a warning there is spoken as it appears. A long
  // typed entry quoted in it wraps inside, so that its closing quote and the reason stay in view.
  setAccessibleDescriptionIfChanged(field_, message);
  const QString shown = sectionStyle::breakable(message, message_->fontMetrics(), messageWidth);
  if (model_.messageIsWarning) {
    showLiveMessage(message_, shown, true);
  } else if (message_->text() != shown) {
    message_->setText(shown);
  }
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
