/*
 * Draws one hop's row and drives its separate detail window. apply() stores the snapshot and
 * model, then refreshes the labels, the sparkline and an open detail from them. Pointer, click and
 * key handlers only change `state_` and then call sync(), which compares that state with the
 * window and shows or hides it. The hover path goes through `delay_` first, whose callback
 * advances `state_` and calls sync() again. `fromKeyboard_` is raised just around a key-driven
 * toggle, so sync() can tell whether the detail should take the focus.
 */
#include "views/hop_row_view.hpp"

#include <QApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "model/glyphs.hpp"
#include "model/health_policy.hpp"
#include "viewmodels/popover_placement.hpp"
#include "views/accessible_roles.hpp"
#include "views/elided_label.hpp"
#include "views/hop_detail_view.hpp"
#include "views/keyboard_focus.hpp"
#include "views/sparkline.hpp"
#include "views/status_dot.hpp"
#include "viewmodels/hop_health_text.hpp"
#include "views/label_style.hpp"
#include "views/status_palette.hpp"
#include "views/symbols.hpp"

namespace pulsebay::app {

namespace {

// Carries position and size, not the right and bottom edges, so QRect's inclusive right() and
// bottom() stay out of the placement sums.
PlacementRect placementRect(const QRect& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

}  // namespace

// With no delay given, the row itself becomes the owner of the fallback timer. The child widgets
// made here are parented to the row and go with it.
HopRowView::HopRowView(HopID hop, QWidget* parent, std::unique_ptr<HoverDelay> delay)
    : QWidget(parent),
      hop_(hop),
      delay_(delay ? std::move(delay) : timerHoverDelay(this)),
      dot_(new StatusDot(this)),
      name_(new ElidedLabel(Qt::ElideRight, this)),
      detailText_(new ElidedLabel(Qt::ElideRight, this)),
      lock_(new QLabel(this)) {
  setAccessibleRole(this, AccessibleRole::expandingButton);
  // Tab reaches the row but a mouse click does not focus it, so pinning with the pointer leaves
  // the focus where it was.
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
  model_.hop = hop;

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 7, 8, 7);
  row->setSpacing(8);
  row->addWidget(dot_, 0, Qt::AlignVCenter);

  name_->setFont(pixelFont(name_->font(), 13, QFont::Medium));
  auto* text = new QVBoxLayout;
  text->setSpacing(1);
  text->addWidget(name_);
  auto* detailLine = new QHBoxLayout;
  detailLine->setSpacing(4);
  QFont small = detailText_->font();
  small.setPixelSize(11);
  detailText_->setFont(small);
  // The DNS text depends on the width this label is given, so eventFilter() watches its resizes.
  detailText_->installEventFilter(this);
  detailLine->addWidget(detailText_, 1);
  lock_->setTextFormat(Qt::PlainText);
  lock_->setToolTip(QStringLiteral("Encrypted"));
  lock_->setAccessibleName(QStringLiteral("Encrypted"));
  lock_->hide();
  detailLine->addWidget(lock_, 0, Qt::AlignVCenter);
  text->addLayout(detailLine);
  row->addLayout(text, 1);
  row->addSpacing(4);

  // For the other hops `sparkline_`, `latency_` and `anomaly_` stay null, so later code must test
  // them before use.
  if (hop == HopID::router || hop == HopID::dns || hop == HopID::internet) {
    sparkline_ = new Sparkline(this);
    row->addWidget(sparkline_, 0, Qt::AlignVCenter);
    auto* figures = new QVBoxLayout;
    figures->setSpacing(1);
    latency_ = plainLabel(this, 13, QFont::DemiBold);
    anomaly_ = plainLabel(this, 11, QFont::Normal);
    latency_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    anomaly_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    anomaly_->hide();
    figures->addWidget(latency_);
    figures->addWidget(anomaly_);
    auto* column = new QWidget(this);
    // Short figures cannot shrink the column below 52 pixels, which keeps the sparkline from
    // shifting as the latency changes between, say, one and two digits; wider text still widens
    // it.
    column->setMinimumWidth(52);
    column->setLayout(figures);
    figures->setContentsMargins(0, 0, 0, 0);
    row->addWidget(column, 0, Qt::AlignVCenter);
  }
  restyle();
}

HopRowView::~HopRowView() {
  // The pending callback captures `this`, so it is stopped before anything it touches goes away.
  delay_->stop();
  // The detail is created without a parent, so Qt does not delete it with the row.
  delete detail_;
}

void HopRowView::apply(const HopRowModel& model, std::shared_ptr<const EngineSnapshot> snapshot, Date now) {
  snapshot_ = std::move(snapshot);
  now_ = now;
  // Compared before `model_` is overwritten, or the old status would be lost. `model_` must in
  // turn be set before chooseDetailText(), which reads it.
  const bool statusChanged = model.status != model_.status;
  model_ = model;

  dot_->setStatus(model.status);
  name_->setFullText(QString::fromStdString(model.name));
  chooseDetailText();
  lock_->setVisible(model.dns && model.dns->encrypted);
  if (sparkline_ && snapshot_) {
    sparkline_->setData(hopGraph(hop_, *snapshot_), model.sparklineEnd, HealthPolicy::standard().graphWindow,
                        model.highlightFrom, statusColor(model.status, palette()));
  }
  if (latency_) {
    const QString latency = QString::fromStdString(model.latency);
    if (latency_->text() != latency) latency_->setText(latency);
    const QString anomaly = model.anomaly ? QString::fromStdString(*model.anomaly) : QString();
    // A null QString equals an empty one, so a row that stays without an anomaly leaves its label
    // alone.
    if (anomaly_->text() != anomaly) anomaly_->setText(anomaly);
    anomaly_->setVisible(model.anomaly.has_value());
  }
  // Set only on a change: each setting is an event a screen reader may speak again.
  const QString name = QString::fromStdString(model.accessibleName);
  setAccessibleNameIfChanged(this, name);
  setAccessibleDescriptionIfChanged(this, QString::fromStdString(model.accessibleDescription));
  // The background is all the row paints itself; of its inputs only the status changes here, while
  // hover and the open state are repainted by sync().
  if (statusChanged) update();
  if (detail_ && state_.showDetail() && snapshot_) {
    detail_->apply(*snapshot_, now_);
    // Its height may change with the figures and the router link: keep it level with the row.
    detail_->adjustSize();
    placeDetail();
  }
}

QString HopRowView::shownDetail() const { return detailText_->text(); }

void HopRowView::chooseDetailText() {
  QString text = QString::fromStdString(model_.detail);
  if (model_.dns) {
    // The name and the server when both fit, else the name alone.
    const QString both =
        QString::fromStdString(model_.dns->name + std::string(glyph::separator) + model_.dns->server);
    // Measured against the room the label has now: if both parts need 140 pixels and 120 are free,
    // the name alone is shown. A later resize to 150 runs this again and brings the server back.
    const int width = detailText_->contentsRect().width();
    text = detailText_->fontMetrics().horizontalAdvance(both) <= width ? both
                                                                      : QString::fromStdString(model_.dns->name);
  }
  detailText_->setFullText(text);
}

// Serves two watched objects: the detail window for Escape and the detail label for resizes.
// Returning true for Escape ends its handling here.
bool HopRowView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == detail_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // Escape in the detail closes it and gives the focus back to the row.
    dismissDetail();
    window()->activateWindow();
    setFocus(Qt::OtherFocusReason);
    return true;
  }
  if (watched == detailText_ && event->type() == QEvent::Resize && model_.dns) chooseDetailText();
  return QWidget::eventFilter(watched, event);
}

// A clear row returns before a painter is made. The other shades are nearly transparent fills;
// hover uses the text colour, so it darkens a light theme and lightens a dark one.
void HopRowView::paintEvent(QPaintEvent*) {
  QColor shade;
  switch (rowBackground(model_.status, state_.hovering(), state_.showDetail())) {
    case RowShade::clear: return;
    case RowShade::hover:
      shade = palette().color(QPalette::WindowText);
      shade.setAlphaF(0.06f);
      break;
    case RowShade::degraded:
      shade = systemOrange(palette());
      shade.setAlphaF(0.1f);
      break;
    case RowShade::down:
      shade = systemRed(palette());
      shade.setAlphaF(0.1f);
      break;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 8, 8);
  painter.fillPath(shape, shade);
}

void HopRowView::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  hoverChanged(true);
}

void HopRowView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  hoverChanged(false);
}

void HopRowView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  event->accept();
}

void HopRowView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  // A click needs both a left press that began on this row and a release inside it, so dragging
  // off the row before letting go cancels it.
  const bool click = pressed_ && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  if (click) togglePinned();
}

void HopRowView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Repeats of a held key are swallowed; otherwise holding Space would open and close the detail
    // in turn.
    if (event->isAutoRepeat()) return;
    // Opened from the keyboard, the detail takes the focus so that its link can be reached.
    fromKeyboard_ = true;
    togglePinned();
    fromKeyboard_ = false;
    return;
  }
  // Escape is taken only while there is a detail to close; otherwise it falls through to the base
  // class, so a parent can act on it.
  if (event->key() == Qt::Key_Escape && state_.showDetail()) {
    dismissDetail();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Qt also sends hide events when the window system hides the window, as on minimising, and
// isVisible() stays true then; the detail is dismissed only on a real hide.
void HopRowView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The panel closed or the row went away: its detail goes with it.
  if (!isVisible()) dismissDetail();
}

void HopRowView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) restyle();
}

// Runs at the end of construction and on each palette change, because these colours, the lock's
// pixmap and the sparkline's colour are computed from the palette. During construction there is no
// snapshot yet, so the sparkline is skipped.
void HopRowView::restyle() {
  setTextColour(detailText_, secondaryTextColor(palette()));
  if (anomaly_) setTextColour(anomaly_, secondaryTextColor(palette()));
  lock_->setPixmap(symbols::lock(10, secondaryTextColor(palette()), devicePixelRatioF()));
  if (sparkline_ && snapshot_) {
    sparkline_->setData(hopGraph(hop_, *snapshot_), model_.sparklineEnd, HealthPolicy::standard().graphWindow,
                        model_.highlightFrom, statusColor(model_.status, palette()));
  }
}

void HopRowView::hoverChanged(bool inside) {
  // Every crossing of the edge cancels the running wait, so a pointer that leaves before
  // HoverPin::openDelay has passed opens nothing.
  delay_->stop();
  state_.hoverChanged(inside);
  if (state_.waiting()) {
    delay_->start(HoverPin::openDelay, [this] {
      state_.waitElapsed();
      sync();
    });
  }
  sync();
}

void HopRowView::togglePinned() {
  state_.togglePinned();
  sync();
}

void HopRowView::dismissDetail() {
  // Without this, a wait already running could still elapse after the dismissal.
  delay_->stop();
  state_.dismiss();
  sync();
}

// Safe to call when nothing changed: a hidden detail stays hidden and a visible one is left as it
// is. Without a snapshot the detail counts as closed, whatever `state_` says.
void HopRowView::sync() {
  update();
  const bool show = state_.showDetail() && snapshot_;
  setAccessibleExpanded(this, show);
  if (!show) {
    if (detail_ && detail_->isVisible()) {
      // Read before hide(), since hiding a window takes the focus out of it and the answer would
      // be lost.
      const bool focusInDetail = detail_->isAncestorOf(QApplication::focusWidget()) || detail_->hasFocus();
      detail_->hide();
      if (focusInDetail) {
        window()->activateWindow();
        setFocus(Qt::OtherFocusReason);
      }
    }
    return;
  }
  if (!detail_) {
    // A window of its own beside the panel; opened by the pointer it never takes the focus.
    detail_ = new HopDetailView(hop_, nullptr);
    detail_->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    // Having no parent, the window does not inherit the row's palette, so it is handed over.
    detail_->setPalette(palette());
    // Its content (the chart, the link's or the tunnel's list) is the named focus stop, not the window.
    detail_->setFocusPolicy(Qt::NoFocus);
    detail_->installEventFilter(this);
    // Its link shows the focus ring and opens on Return, as the panel's controls do.
    new KeyboardFocus(detail_);
  }
  // Clicking a row whose detail is already open by hover pins it without showing it again, and
  // detailOpened is emitted only when a hidden detail appears.
  if (detail_->isVisible()) return;
  // The same window is reused, so both settings are renewed at each opening. This comes before
  // show() because changing window flags hides a visible widget.
  detail_->setWindowFlag(Qt::WindowDoesNotAcceptFocus, !fromKeyboard_);
  detail_->setAttribute(Qt::WA_ShowWithoutActivating, !fromKeyboard_);
  detail_->apply(*snapshot_, now_);
  // The size must be settled before moveDetail(), which places the window by its width and height.
  detail_->adjustSize();
  moveDetail();
  detail_->show();
  if (fromKeyboard_) {
    detail_->activateWindow();
    // Its first stop (the chart or list, named by what it shows) or the window itself; Escape reaches
    // the window from either.
    QWidget* first = detail_->nextInFocusChain();
    // The focus chain is a ring, so the walk ends at the detail itself when no child qualifies. It
    // runs after show() because hidden children fail the isVisible() test.
    while (first != detail_ && !(first->isVisible() && first->isEnabled() && (first->focusPolicy() & Qt::TabFocus))) {
      first = first->nextInFocusChain();
    }
    first->setFocus(Qt::TabFocusReason);
  }
  Q_EMIT detailOpened(hop_);
}

void HopRowView::placeDetail() {
  if (detail_ && detail_->isVisible() && isVisible()) moveDetail();
}

void HopRowView::moveDetail() {
  const QRect row(mapToGlobal(QPoint(0, 0)), size());
  const QWidget* panel = window();
  const QRect panelRect = panel->frameGeometry();
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  // With no screen at all, a 16384 pixel square stands for the available area.
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 14, 1 << 14);
  const auto origin = popoverOrigin(placementRect(row), placementRect(panelRect), detail_->width(),
                                    detail_->height(), placementRect(available));
  if (detail_->pos() != QPoint(origin.x, origin.y)) detail_->move(origin.x, origin.y);
}

}  // namespace pulsebay::app
