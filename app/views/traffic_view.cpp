#include "views/traffic_view.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "controllers/traffic_monitor.hpp"
#include "viewmodels/section_texts.hpp"
#include "views/keyboard_focus.hpp"
#include "views/section_style.hpp"
#include "views/traffic_app_row.hpp"

namespace pulsebay::app {

using sectionStyle::qt;
using sectionStyle::Tone;

TrafficView::TrafficView(TrafficMonitor& monitor, QWidget* parent) : TrafficView(parent) {
  apply(monitor.display());
  connect(&monitor, &TrafficMonitor::displayChanged, this, [this, &monitor] { apply(monitor.display()); });
  connect(this, &TrafficView::toggleRequested, &monitor, [&monitor](std::int32_t pid) { monitor.toggle(pid); });
}

TrafficView::TrafficView(QWidget* parent) : QWidget(parent) {
  // The section's text stands 14 px in; the rows take the focus ring's room of that along their
  // edges, the heading and the sentence are inset by it.
  constexpr int edge = 14 - focusRingRoom;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(edge, 10, edge, 10);
  layout->setSpacing(6);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(focusRingRoom, 0, focusRingRoom, 0);
  header->addWidget(sectionStyle::heading(qt(texts::traffic), this), 0, Qt::AlignBaseline);
  header->addStretch(1);
  total_ = new QLabel(this);
  total_->setTextFormat(Qt::PlainText);
  total_->setFont(sectionStyle::font(total_->font(), 12, QFont::Medium));
  header->addWidget(total_, 0, Qt::AlignBaseline);
  layout->addLayout(header);
  // The state sentence and the rows share one area, as tall as what it shows; it doesn't shrink
  // again until "Measuring…" shows (the panel opened anew), so an application going quiet doesn't
  // lift the sections below under the pointer.
  QWidget* content = sectionStyle::area(this);
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  contentLayout->setSpacing(0);
  state_ = sectionStyle::label(QString(), 12, Tone::secondary, true, content);
  state_->setContentsMargins(focusRingRoom, 0, focusRingRoom, 0);
  contentLayout->addWidget(state_);
  rowsLayout_ = new QVBoxLayout;
  // 6 px between the rows' texts, less the ring's room above and below each.
  rowsLayout_->setSpacing(std::max(0, 6 - 2 * focusRingRoom));
  contentLayout->addLayout(rowsLayout_);
  contentLayout->addStretch(1);
  content_ = content;
  layout->addWidget(content);
}

TrafficView::~TrafficView() = default;

void TrafficView::apply(const TrafficDisplay& display) {
  total_->setVisible(display.total.has_value());
  if (display.total) total_->setText(QString::fromStdString(TrafficSection::rateText(*display.total)));

  const auto content = TrafficSection::content(display.unavailable, display.measured, !display.rows.empty(),
                                               display.toolMissing);
  state_->setVisible(content != TrafficSection::Content::rows);
  state_->setText(qt(TrafficSection::sentence(content)));

  // Rows are kept by pid: a row that stays keeps its widget (and its focus), new ones are made,
  // gone ones removed, and the layout follows the display's order.
  const bool showRows = content == TrafficSection::Content::rows;
  std::set<std::int32_t> wanted;
  if (showRows) {
    for (const auto& row : display.rows) wanted.insert(row.pid);
  }
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (wanted.count(it->first) == 0) {
      rowsLayout_->removeWidget(it->second);
      it->second->deleteLater();
      it = rows_.erase(it);
    } else {
      ++it;
    }
  }
  if (showRows) placeRows(display);
  // The room of the most shown since "Measuring…", at the panel's width less the section's margins.
  if (content == TrafficSection::Content::measuring) content_->setMinimumHeight(0);
  const int width = 340 - 2 * (14 - focusRingRoom);
  const int shown = content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
  content_->setMinimumHeight(std::max(content_->minimumHeight(), shown));
}

void TrafficView::placeRows(const TrafficDisplay& display) {
  int position = 0;
  for (const auto& row : display.rows) {
    TrafficAppRow*& widget = rows_[row.pid];
    if (!widget) {
      widget = new TrafficAppRow(row.pid, this);
      connect(widget, &TrafficAppRow::toggled, this, &TrafficView::toggleRequested);
    }
    const bool expanded = TrafficSection::isExpanded(display.expanded, row.pid);
    widget->apply(row.name, row.icon, row.rate, expanded, display.connections);
    if (rowsLayout_->indexOf(widget) != position) {
      rowsLayout_->removeWidget(widget);
      rowsLayout_->insertWidget(position, widget);
    }
    ++position;
  }
}

TrafficAppRow* TrafficView::row(std::int32_t pid) const {
  const auto it = rows_.find(pid);
  return it == rows_.end() ? nullptr : it->second;
}

void TrafficView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (sectionStyle::isThemeChange(event)) sectionStyle::restyle(this);
}

}  // namespace pulsebay::app
