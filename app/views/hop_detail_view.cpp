#include "views/hop_detail_view.hpp"

#include <QDesktopServices>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "viewmodels/hop_chart_model.hpp"
#include "views/elided_label.hpp"
#include "views/hop_chart.hpp"
#include "views/keyboard_focus.hpp"
#include "views/link_detail.hpp"
#include "views/symbols.hpp"
#include "views/vpn_detail.hpp"

namespace pulsebay::app {

namespace {

std::optional<HopHealth> healthEntry(HopID hop, const EngineSnapshot& snapshot) {
  const auto entry = snapshot.hops.find(hop);
  if (entry == snapshot.hops.end()) return std::nullopt;
  return entry->second;
}

}  // namespace

HopDetailView::HopDetailView(HopID hop, QWidget* parent) : QWidget(parent), hop_(hop) {
  setFixedWidth(320);
  // The card's content stands 14 px in; its focus stop (the chart or list) takes the ring's room of
  // that, so the ring runs around the text rather than through it.
  constexpr int inset = 14 - focusRingRoom;
  constexpr int stopWidth = 320 - 2 * inset;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(inset, inset, inset, inset);
  // 10 px between the card and the router link, less the ring room each keeps.
  layout->setSpacing(10 - 2 * focusRingRoom);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  switch (hop) {
    case HopID::link:
      link_ = new LinkDetail(this);
      keepFocusRingRoom(link_);
      link_->setFixedWidth(stopWidth);
      layout->addWidget(link_);
      break;
    case HopID::vpn:
      vpn_ = new VPNDetail(this);
      keepFocusRingRoom(vpn_);
      vpn_->setFixedWidth(stopWidth);
      layout->addWidget(vpn_);
      break;
    default:
      chart_ = new HopChart(hop, this);
      keepFocusRingRoom(chart_);
      chart_->setFixedWidth(stopWidth);
      layout->addWidget(chart_);
      break;
  }
  if (hop == HopID::router) {
    router_ = new QPushButton(QStringLiteral("Open router page"), this);
    router_->setFlat(true);
    // Return opens the page as Space does.
    router_->setAutoDefault(true);
    router_->setCursor(Qt::PointingHandCursor);
    QFont font = router_->font();
    font.setPixelSize(11);
    router_->setFont(font);
    router_->setIcon(QIcon(symbols::openOutside(12, palette().color(QPalette::Link), devicePixelRatioF())));
    QPalette palette = router_->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
    router_->setPalette(palette);
    router_->hide();
    // The link's text lines up with the card's, its ring in the room beside it.
    router_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: %1px; text-align: left; }").arg(focusRingRoom));
    layout->addWidget(router_, 0, Qt::AlignLeft);
    connect(router_, &QPushButton::clicked, this, [this] {
      if (routerURL_) QDesktopServices::openUrl(QUrl(QString::fromStdString(*routerURL_), QUrl::StrictMode));
    });
  }
}

void HopDetailView::apply(const EngineSnapshot& snapshot, Date now) {
  if (link_) link_->apply(snapshot.network);
  if (vpn_) vpn_->apply(snapshot.network, healthEntry(HopID::vpn, snapshot));
  if (chart_) chart_->apply(HopChartModel::make(hop_, snapshot, now));
  if (router_) {
    const auto link = routerLink(snapshot);
    routerURL_ = link ? std::optional<std::string>(link->url) : std::nullopt;
    router_->setToolTip(link ? plainToolTip(QString::fromStdString(link->tooltip)) : QString());
    router_->setVisible(link.has_value());
  }
}

void HopDetailView::paintEvent(QPaintEvent*) {
  if (!isWindow()) return;
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  QColor border = palette().color(QPalette::WindowText);
  border.setAlphaF(0.2f);
  painter.setPen(border);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace pulsebay::app
