/*
 * Builds the panel's body once, then refreshes it in place. A new snapshot, public address or DNS
 * choice is stored and sent through applyModel, which derives one PanelContentModel from all three
 * and pushes it into the widgets; a waiting update redraws just the gear. Notice lines and hop
 * rows are created when first needed and later hidden, not deleted, so the stored pointers stay
 * good. Colours and shields are set apart from the content, in restyle, and an application-wide
 * event filter closes open details.
 */
#include "views/panel_content.hpp"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

#include "model/verdict_builder.hpp"

#include "views/elided_label.hpp"
#include "views/headline_label.hpp"
#include "views/hop_detail_view.hpp"
#include "views/hop_row_view.hpp"
#include "views/status_dot.hpp"
#include "views/label_style.hpp"
#include "views/status_palette.hpp"
#include "views/symbols.hpp"
#include "views/accessible_roles.hpp"

namespace pulsebay::app {

namespace {

// A faint one-pixel rule across the panel.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  // The colour is read from the palette at each paint, so the rule needs no part in restyle. 0.2
  // times 0.5 gives a tenth of full opacity.
  void paintEvent(QPaintEvent*) override {
    QColor colour = palette().color(QPalette::WindowText);
    colour.setAlphaF(0.2f * 0.5f);
    QPainter(this).fillRect(rect(), colour);
  }
};

// One notice under the verdict: a shield and the notice's text.
QWidget* noticeLine(QWidget* parent) {
  auto* line = new QWidget(parent);
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 4, 0, 0);
  layout->setSpacing(6);
  auto* icon = new QLabel(line);
  // The verdict's name holds the notices: its lines are not read a second time.
  setAccessibleRole(icon, AccessibleRole::decoration);
  // applyModel and restyle look the two labels up by these object names and use the result
  // unchecked, so a name changed here must change there too. The shield itself is drawn by
  // restyle.
  icon->setObjectName(QStringLiteral("icon"));
  icon->setFixedSize(12, 12);
  icon->setTextFormat(Qt::PlainText);
  auto* text = new QLabel(line);
  setAccessibleRole(text, AccessibleRole::decoration);
  text->setObjectName(QStringLiteral("text"));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setFont(pixelFont(text->font(), 11));
  // Top alignment keeps the shield beside the first line when the text wraps.
  layout->addWidget(icon, 0, Qt::AlignTop);
  layout->addWidget(text, 1);
  return line;
}

}  // namespace

PanelContent::PanelContent(QWidget* trafficSection, QWidget* speedTestSection, QWidget* dnsSection, QWidget* parent)
    : QWidget(parent),
      title_(new ElidedLabel(Qt::ElideRight, this)),
      publicIP_(new ElidedLabel(Qt::ElideRight, this)),
      settings_(new QToolButton(this)),
      severity_(new StatusDot(this)),
      headline_(new HeadlineLabel(this)),
      detail_(new QLabel(this)),
      verdict_(new QWidget(this)),
      notices_(new QVBoxLayout),
      rowsLayout_(new QVBoxLayout) {
  setFixedWidth(340);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // Header: title row, then the verdict block.
  auto* header = new QVBoxLayout;
  header->setContentsMargins(14, 12, 14, 10);
  header->setSpacing(4);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(6);
  const QFont small = pixelFont(font(), 11);
  title_->setFont(small);
  publicIP_->setFont(small);
  publicIP_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The address keeps its room before the network's name; a long place after it is cut, so that
  // the name still shows.
  publicIP_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  publicIP_->setMaximumWidth(200);
  publicIP_->hide();
  titleRow->addWidget(title_, 1);
  titleRow->addSpacing(8);
  titleRow->addWidget(publicIP_);
  settings_->setAutoRaise(true);
  // Tab reaches the button, but a click on it doesn't take the focus.
  settings_->setFocusPolicy(Qt::TabFocus);
  settings_->setIconSize(QSize(14, 14));
  settings_->setCursor(Qt::PointingHandCursor);
  titleRow->addWidget(settings_);
  connect(settings_, &QToolButton::clicked, this, &PanelContent::settingsRequested);
  header->addLayout(titleRow);

  // The verdict is read once, by its name: the headline and the detail under it are left out.
  setAccessibleRole(headline_, AccessibleRole::decoration);
  setAccessibleRole(detail_, AccessibleRole::decoration);
  // The block is a widget, not just a layout, so that applyModel can give the whole verdict one
  // accessible name.
  auto* verdict = new QVBoxLayout(verdict_);
  verdict->setContentsMargins(0, 0, 0, 0);
  verdict->setSpacing(4);
  auto* headlineRow = new QHBoxLayout;
  headlineRow->setSpacing(8);
  headline_->setFont(pixelFont(font(), 15, QFont::DemiBold));
  // A speed test's headline stands in for the verdict while it runs: its lines are kept, so that a
  // test's start or end doesn't change the panel's height.
  const std::string_view testHeadline = VerdictBuilder::speedTestHeadline;
  headline_->keepRoomFor(QString::fromUtf8(testHeadline.data(), static_cast<qsizetype>(testHeadline.size())));
  const int lineHeight = QFontMetrics(headline_->font()).height();
  auto* dotColumn = new QVBoxLayout;
  // Centres an 8-pixel dot on the headline's first line, however many lines follow: a line height
  // of 20 leaves (20 - 8) / 2 = 6 pixels above it. The stretch below keeps it from sinking.
  dotColumn->setContentsMargins(0, (lineHeight - 8) / 2, 0, 0);
  dotColumn->addWidget(severity_);
  dotColumn->addStretch(1);
  headlineRow->addLayout(dotColumn);
  headlineRow->addWidget(headline_, 1);
  verdict->addLayout(headlineRow);
  detail_->setTextFormat(Qt::PlainText);
  detail_->setWordWrap(true);
  detail_->setFont(pixelFont(font(), 12));
  // 16 is the dot's 8 pixels plus the headline row's spacing of 8, so the detail starts under the
  // headline's text.
  detail_->setContentsMargins(16, 0, 0, 0);
  detail_->hide();
  verdict->addWidget(detail_);
  notices_->setContentsMargins(0, 0, 0, 0);
  notices_->setSpacing(0);
  verdict->addLayout(notices_);
  header->addWidget(verdict_);
  layout->addLayout(header);

  layout->addWidget(new Divider(this));

  rowsLayout_->setContentsMargins(6, 6, 6, 6);
  rowsLayout_->setSpacing(0);
  layout->addLayout(rowsLayout_);

  // The order on screen is traffic, DNS, speed test, which differs from the parameters' order. A
  // null section gets no divider either, so sections_ holds whole pairs and its front is the
  // topmost divider.
  for (QWidget* section : {trafficSection, dnsSection, speedTestSection}) {
    if (!section) continue;
    auto* divider = new Divider(this);
    section->setParent(this);
    layout->addWidget(divider);
    layout->addWidget(section);
    divider->hide();
    section->hide();
    sections_.push_back(divider);
    sections_.push_back(section);
  }
  layout->addStretch(1);

  // The filter sits on the application because a click that should close a detail can land on any
  // widget, also outside this one.
  qApp->installEventFilter(this);
  restyle();
  // With no snapshot yet, this fills in the model's starting texts and draws the gear.
  applyModel();
}

PanelContent::~PanelContent() {
  // The rows close their detail windows themselves.
}

void PanelContent::apply(const std::optional<EngineSnapshot>& snapshot, const std::optional<std::string>& publicIP) {
  // One immutable copy is shared with all rows, so they read the same snapshot and it lives as
  // long as one of them holds it. Without a snapshot the pointer is cleared.
  shared_ = snapshot ? std::make_shared<const EngineSnapshot>(*snapshot) : nullptr;
  publicIPText_ = publicIP;
  applyModel();
}

void PanelContent::setDNS(const std::optional<PanelDNS>& dns) {
  // An unchanged choice stops here; a changed one refreshes the whole body from the stored
  // snapshot.
  if (dns == dns_) return;
  dns_ = dns;
  applyModel();
}

void PanelContent::setUpdateAvailable(bool available) {
  if (available == updateAvailable_) return;
  updateAvailable_ = available;
  updateGear();
}

HopRowView* PanelContent::row(HopID hop) const {
  const auto found = rows_.find(hop);
  // isHidden tells of a row hidden by applyModel itself; a row still counts while the whole panel
  // is closed.
  if (found == rows_.end() || found->second->isHidden()) return nullptr;
  return found->second;
}

void PanelContent::applyModel() {
  model_ = PanelContentModel::make(shared_.get(), publicIPText_, dns_);

  title_->setFullText(QString::fromStdString(model_.title));
  if (model_.publicIP) {
    const QString address = QString::fromStdString(*model_.publicIP);
    publicIP_->setFullText(address);
    setAccessibleNameIfChanged(publicIP_, QString::fromStdString(model_.publicIPAccessibleName));
  }
  publicIP_->setVisible(model_.publicIP.has_value());
  setAccessibleNameIfChanged(title_, title_->fullText());

  severity_->setStatus(model_.severity);
  const QString headline = QString::fromStdString(model_.headline);
  headline_->setFullText(headline);
  const QString detail = model_.detail ? QString::fromStdString(*model_.detail) : QString();
  if (detail_->text() != detail) detail_->setText(detail);
  detail_->setVisible(model_.detail.has_value());

  // Lines are only ever added: going from one notice to three makes two lines, and going back to
  // one hides them for later use.
  while (noticeLines_.size() < model_.notices.size()) {
    QWidget* line = noticeLine(verdict_);
    notices_->addWidget(line);
    noticeLines_.push_back(line);
    // A new line has neither its colour nor its shield until this runs.
    restyle();
  }
  // The verdict's spoken name joins the parts with full stops: headline A, detail B and notice C
  // give "A. B. C". Hidden lines add nothing, though they keep their old text.
  QString spoken = headline;
  if (model_.detail) spoken += QStringLiteral(". ") + detail;
  for (std::size_t i = 0; i < noticeLines_.size(); ++i) {
    const bool shown = i < model_.notices.size();
    if (shown) {
      auto* text = noticeLines_[i]->findChild<QLabel*>(QStringLiteral("text"));
      const QString notice = QString::fromStdString(model_.notices[i]);
      if (text->text() != notice) text->setText(notice);
      spoken += QStringLiteral(". ") + notice;
    }
    noticeLines_[i]->setVisible(shown);
  }
  setAccessibleNameIfChanged(verdict_, spoken);

  // Rows, kept by hop; the list's order is the hops' own order.
  const auto now = std::chrono::system_clock::now();
  // Rows whose hop left the list are hidden but stay in rows_ and in the layout. The open detail
  // is dismissed first, as it is a window apart from the row.
  for (auto& [hop, row] : rows_) {
    if (std::find(model_.hops.begin(), model_.hops.end(), hop) == model_.hops.end()) {
      row->dismissDetail();
      row->hide();
    }
  }
  // The body dereferences shared_, so the model must list no hops when it is made from a null
  // snapshot.
  for (const HopID hop : model_.hops) {
    auto found = rows_.find(hop);
    if (found == rows_.end()) {
      auto* row = new HopRowView(hop, this);
      // The layout holds exactly the rows of rows_ in key order, hidden ones included, so a map
      // distance is a layout index. With keys 1, 2 and 4, a new 3 has 4 as its lower bound and
      // goes in at index 2.
      const auto position = static_cast<int>(std::distance(rows_.begin(), rows_.lower_bound(hop)));
      rowsLayout_->insertWidget(position, row);
      // The reading order of a screen reader is the order of the children: the row goes before
      // the widget shown below it (the next row or the first section), not after the sections.
      const auto below = rows_.upper_bound(hop);
      QWidget* next = below != rows_.end() ? below->second : sections_.empty() ? nullptr : sections_.front();
      // Stacking works between siblings only: rows, dividers and sections all have this widget as
      // parent. With nothing below, the new row stays the last child.
      if (next) row->stackUnder(next);
      // Opening one row's detail closes the others, so this connection keeps at most one open.
      connect(row, &HopRowView::detailOpened, this, &PanelContent::dismissDetailsExcept);
      found = rows_.emplace(hop, row).first;
    }
    // The row gets its content before it is shown. All rows take the same time value, so their
    // ages agree within one refresh.
    found->second->apply(HopRowModel::make(hop, *shared_, model_.dns, now), shared_, now);
    found->second->show();
  }

  // Dividers are in the list too, so each rule comes and goes with its section.
  for (QWidget* section : sections_) section->setVisible(model_.showsSections);
  updateGear();
}

// The icon is a pixmap drawn for one palette and one pixel ratio, so it is made anew at each call
// and not kept.
void PanelContent::updateGear() {
  const SettingsButtonText text = settingsButtonText(updateAvailable_);
  settings_->setToolTip(QString::fromStdString(text.tooltip));
  setAccessibleNameIfChanged(settings_, QString::fromStdString(text.accessibleName));
  const qreal ratio = devicePixelRatioF();
  QPixmap gear = symbols::gear(14, secondaryTextColor(palette()), ratio);
  if (updateAvailable_) {
    // A 6-point accent dot on the gear's top trailing corner.
    QPixmap badged(qRound(18 * ratio), qRound(16 * ratio));
    // From here on the painter works in logical units: at a ratio of 1.5 the pixmap has 27 by 24
    // pixels but is still drawn on as 18 by 16.
    badged.setDevicePixelRatio(ratio);
    badged.fill(Qt::transparent);
    QPainter painter(&badged);
    painter.setRenderHint(QPainter::Antialiasing);
    // The gear fills 0 to 14 across and 2 to 16 down; the dot covers 10 to 16 across and 0 to 6
    // down, so it overlaps the corner and sticks out by 2 on both sides.
    painter.drawPixmap(QPointF(0, 2), gear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.drawEllipse(QRectF(10, 0, 6, 6));
    // Painting must end before the pixmap is copied into the icon.
    painter.end();
    // The icon size follows the larger canvas, or the gear would be scaled down; the other branch
    // sets it back to 14.
    settings_->setIconSize(QSize(18, 16));
    settings_->setIcon(QIcon(badged));
  } else {
    settings_->setIconSize(QSize(14, 14));
    settings_->setIcon(QIcon(gear));
  }
}

void PanelContent::dismissDetailsExcept(HopID hop) {
  for (auto& [other, row] : rows_) {
    if (other != hop) row->dismissDetail();
  }
}

bool PanelContent::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    // A click anywhere but on a row or its open detail dismisses that detail.
    auto* target = static_cast<QWidget*>(watched);
    // Each row is judged by itself, so a press on one row still closes another's detail. The
    // detail is tested separately because it isn't among the row's children, and it may be null.
    for (auto& [hop, row] : rows_) {
      if (!row->state().showDetail()) continue;
      const bool onRow = target == row || row->isAncestorOf(target);
      const QWidget* detail = row->detail();
      const bool onDetail = detail && (target == detail || detail->isAncestorOf(target));
      if (!onRow && !onDetail) row->dismissDetail();
    }
  }
  // The press is only observed: the base filter returns false, so it still reaches its widget.
  return QWidget::eventFilter(watched, event);
}

void PanelContent::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Label colours and pixmaps were fixed from the old palette and must be set again.
  if (event->type() == QEvent::PaletteChange) {
    restyle();
    updateGear();
  }
}

// Can run at any time and repeatedly: it changes colours and shields, never texts or visibility.
void PanelContent::restyle() {
  const QColor secondary = secondaryTextColor(palette());
  setTextColour(title_, secondary);
  setTextColour(publicIP_, secondary);
  setTextColour(detail_, secondary);
  for (QWidget* line : noticeLines_) {
    setTextColour(line->findChild<QLabel*>(QStringLiteral("text")), secondary);
    line->findChild<QLabel*>(QStringLiteral("icon"))
        ->setPixmap(symbols::shield(12, secondary, devicePixelRatioF()));
  }
}

}  // namespace pulsebay::app
