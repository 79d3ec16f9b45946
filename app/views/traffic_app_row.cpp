/*
 * Shows one app of the traffic list as a clickable row with its connections folded out below. The
 * owner pushes names, rates and the expanded state in through apply; a click only emits toggled
 * with the pid, and the row opens or closes when the owner answers with another apply. The
 * connection lines are built from scratch by rebuildConnections, and connectionTexts reads them
 * back from the labels.
 */
#include "views/traffic_app_row.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "viewmodels/section_texts.hpp"
#include "viewmodels/traffic_section_model.hpp"
#include "views/accessible_roles.hpp"
#include "views/elided_label.hpp"
#include "views/keyboard_focus.hpp"
#include "views/section_style.hpp"
#include "views/status_palette.hpp"
#include "views/symbols.hpp"

namespace pulsebay::app {

namespace {

using sectionStyle::Tone;

// The whole row is the button; its texts and icons only show.
class RowButton : public QAbstractButton {
 public:
  explicit RowButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // The row can be reached with Tab, but a mouse click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
  }
  // The layout is installed after construction; until then the size is invalid, which means no
  // preference.
  QSize sizeHint() const override { return layout() ? layout()->totalSizeHint() : QSize(); }
  QSize minimumSizeHint() const override { return layout() ? layout()->totalMinimumSize() : QSize(); }

 protected:
  // Nothing is painted without focus. With it, a faint highlight lies behind the labels, which are
  // children and so drawn on top.
  void paintEvent(QPaintEvent*) override {
    if (!hasFocus()) return;
    QPainter painter(this);
    QColor focus = palette().color(QPalette::Highlight);
    focus.setAlphaF(0.15f);
    painter.fillRect(rect(), focus);
  }
};

// "chevron.right" or "chevron.down", 9 px, in the tertiary colour.
QPixmap chevron(bool down, const QColor& color, qreal ratio) {
  // The points below are laid out for a square of 10 logical pixels; at ratio 2 the pixmap has 20
  // device pixels a side and the same points still fit.
  constexpr int size = 10;
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath path;
  if (down) {
    path.moveTo(2, 3.5);
    path.lineTo(5, 6.5);
    path.lineTo(8, 3.5);
  } else {
    path.moveTo(3.5, 2);
    path.lineTo(6.5, 5);
    path.lineTo(3.5, 8);
  }
  painter.drawPath(path);
  return pixmap;
}

// Mouse events pass through the label to the button underneath, so the row reacts as one surface.
// The label is returned so that the call can wrap its creation.
QLabel* transparent(QLabel* label) {
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

}  // namespace

TrafficAppRow::TrafficAppRow(std::int32_t pid, QWidget* parent) : QWidget(parent), pid_(pid) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(3);

  button_ = new RowButton(this);
  auto* row = new QHBoxLayout(button_);
  row->setContentsMargins(0, 0, 0, 0);
  // The row's texts stand clear of the focus ring drawn along its edge.
  keepFocusRingRoom(button_);
  row->setSpacing(8);
  icon_ = transparent(new QLabel(button_));
  icon_->setFixedSize(16, 16);
  icon_->setAlignment(Qt::AlignCenter);
  name_ = new ElidedLabel(Qt::ElideRight, button_);
  name_->setAttribute(Qt::WA_TransparentForMouseEvents);
  name_->setFont(sectionStyle::font(name_->font(), 13));
  rate_ = transparent(sectionStyle::label(QString(), 12, Tone::secondary, false, button_));
  chevron_ = transparent(new QLabel(button_));
  chevron_->setFixedWidth(10);
  row->addWidget(icon_);
  // The name alone takes the spare width, so a long one is elided instead of pushing the rate and
  // chevron out.
  row->addWidget(name_, 1);
  row->addSpacing(8);
  row->addWidget(rate_);
  row->addWidget(chevron_);
  layout->addWidget(button_);

  connections_ = new QWidget(this);
  connectionsLayout_ = new QVBoxLayout(connections_);
  // 24 is the icon's 16 plus the row spacing of 8, which indents the connections past the icon
  // column.
  connectionsLayout_->setContentsMargins(focusRingRoom + 24, 0, focusRingRoom, 0);
  connectionsLayout_->setSpacing(3);
  connections_->hide();
  layout->addWidget(connections_);

  connect(button_, &QAbstractButton::clicked, this, [this] { Q_EMIT toggled(pid_); });
}

void TrafficAppRow::apply(const std::string& name, const QIcon& icon, const Rate& rate, bool expanded,
                          const std::vector<std::pair<ConnectionBytes, Rate>>& connections) {
  const QString shownName = QString::fromStdString(name);
  name_->setFullText(shownName);
  rate_->setText(QString::fromStdString(TrafficSection::rateText(rate)));
  // Read on each call, so the pixmaps match the screen the row is on at that moment.
  const qreal ratio = devicePixelRatioF();
  if (!icon.isNull()) {
    icon_->setPixmap(icon.pixmap(QSize(16, 16), ratio));
  } else {
    // An app without an icon gets a gear of 14, centred in the label of 16.
    icon_->setPixmap(symbols::gear(14, secondaryTextColor(palette()), ratio));
  }
  chevron_->setPixmap(chevron(expanded, markColor(palette()), ratio));
  const SpokenText spoken = TrafficSection::rowSpoken(name, rate, expanded);
  setAccessibleNameIfChanged(button_, QString::fromStdString(spoken.name));
  setAccessibleDescriptionIfChanged(button_, QString::fromStdString(spoken.description));
  expanded_ = expanded;
  if (expanded) {
    if (connections != shownConnections_ || connectionsLayout_->isEmpty()) rebuildConnections(connections);
  } else {
    shownConnections_.clear();
  }
  connections_->setVisible(expanded);
}

QStringList TrafficAppRow::connectionTexts() const {
  QStringList texts;
  // Labels may still exist, hidden, while the row is closed, so the flag decides and not their
  // presence.
  if (!expanded_) return texts;
  for (QLabel* label : connections_->findChildren<QLabel*>()) {
    // Host labels give their full text even when it is drawn shortened. Rate labels match neither
    // branch and are left out; the placeholder is recognised by its object name.
    if (auto* elided = qobject_cast<ElidedLabel*>(label)) {
      texts << elided->fullText();
    } else if (label->objectName() == QStringLiteral("empty")) {
      texts << label->text();
    }
  }
  return texts;
}

void TrafficAppRow::rebuildConnections(const std::vector<std::pair<ConnectionBytes, Rate>>& connections) {
  shownConnections_ = connections;
  // Items are taken out before their widgets are deleted, so the layout holds no pointer to a dead
  // widget.
  while (QLayoutItem* item = connectionsLayout_->takeAt(0)) {
    delete item->widget();  // plain labels, never the sender of what runs here
    // A connection line is a nested layout, and deleting a layout does not delete its widgets.
    // They are children of connections_, so without this inner loop the old labels would remain
    // there. For a spacer the widget is null and deleting it does nothing.
    if (QLayout* inner = item->layout()) {
      while (QLayoutItem* child = inner->takeAt(0)) {
        delete child->widget();
        delete child;
      }
    }
    // For a connection line the item is the nested layout itself, emptied by now.
    delete item;
  }
  if (connections.empty()) {
    QLabel* empty = sectionStyle::label(sectionStyle::qt(texts::noBusyConnections), 11, Tone::secondary, false, connections_);
    // connectionTexts looks for this name.
    empty->setObjectName(QStringLiteral("empty"));
    connectionsLayout_->addWidget(empty);
    return;
  }
  for (const auto& [connection, rate] : connections) {
    auto* line = new QHBoxLayout;
    // Eliding in the middle keeps both ends of the connection text readable.
    auto* host = new ElidedLabel(Qt::ElideMiddle, connections_);
    host->setFont(sectionStyle::font(host->font(), 11));
    sectionStyle::setTone(host, Tone::secondary);
    host->setFullText(QString::fromStdString(TrafficSection::connectionText(connection)));
    QLabel* rateLabel = sectionStyle::label(QString::fromStdString(TrafficSection::rateText(rate)), 11,
                                            Tone::secondary, false, connections_);
    line->addWidget(host, 1);
    line->addSpacing(8);
    line->addWidget(rateLabel);
    // The line was created without a parent; from here on the outer layout owns it.
    connectionsLayout_->addLayout(line);
  }
}

}  // namespace pulsebay::app
