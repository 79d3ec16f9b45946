#include "views/hop_detail_view.hpp"

#include <QDesktopServices>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "viewmodels/hop_chart_model.hpp"
#include "views/elided_label.hpp"
#include "views/hop_chart.hpp"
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
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(10);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  switch (hop) {
    case HopID::link:
      link_ = new LinkDetail(this);
      link_->setFixedWidth(320 - 28);
      layout->addWidget(link_);
      break;
    case HopID::vpn:
      vpn_ = new VPNDetail(this);
      vpn_->setFixedWidth(320 - 28);
      layout->addWidget(vpn_);
      break;
    default:
      chart_ = new HopChart(hop, this);
      chart_->setFixedWidth(320 - 28);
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
    router_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    QPalette palette = router_->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
    router_->setPalette(palette);
    router_->hide();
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
