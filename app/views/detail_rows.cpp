/*
 * Shows label and value pairs in a grid whose widgets outlive the rows they were made for.
 * setRows() compares the new rows with the ones it kept, fills the grid and recolours the labels;
 * a palette change recolours them too. The kept rows, labels and values share one index.
 */
#include "views/detail_rows.hpp"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>

#include "views/elided_label.hpp"
#include "views/label_style.hpp"
#include "views/status_palette.hpp"

namespace pulsebay::app {

DetailRows::DetailRows(QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)) {
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setHorizontalSpacing(14);
  grid_->setVerticalSpacing(5);
  grid_->setColumnStretch(1, 1);
  QFont font = this->font();
  font.setPixelSize(12);
  setFont(font);
}

void DetailRows::setRows(const std::vector<DetailRow>& rows) {
  if (rows == rows_) return;
  // The grid only grows: after five rows, a set of three leaves the last two pairs hidden and
  // ready for reuse.
  while (labels_.size() < rows.size()) {
    const int row = static_cast<int>(labels_.size());
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    auto* value = new ElidedLabel(Qt::ElideMiddle, this);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid_->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignTop);
    grid_->addWidget(value, row, 1);
    labels_.push_back(label);
    values_.push_back(value);
  }
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    const bool shown = i < rows.size();
    if (shown) {
      labels_[i]->setText(QString::fromStdString(rows[i].label));
      values_[i]->setFullText(QString::fromStdString(rows[i].value));
    }
    labels_[i]->setVisible(shown);
    values_[i]->setVisible(shown);
  }
  rows_ = rows;
  restyle();
}

// Searches the rows in effect, not the labels, so a hidden leftover is never found; of two rows
// with the same label the first wins.
const ElidedLabel* DetailRows::valueLabel(const QString& label) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (QString::fromStdString(rows_[i].label) == label) return values_[i];
  }
  return nullptr;
}

void DetailRows::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) restyle();
}

void DetailRows::restyle() {
  for (auto* label : labels_) setTextColour(label, secondaryTextColor(palette()));
}

}  // namespace pulsebay::app
