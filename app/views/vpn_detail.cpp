/*
 * Turns a network snapshot and a hop's health into a card of title, rows and footnote. Each
 * apply() builds a fresh model and stops early if it equals the one shown; otherwise it updates
 * the labels, the rows and the accessible texts together.
 */
#include "views/vpn_detail.hpp"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "views/accessible_roles.hpp"
#include "views/detail_rows.hpp"
#include "views/label_style.hpp"
#include "views/status_palette.hpp"

namespace pulsebay::app {

VPNDetail::VPNDetail(QWidget* parent)
    : QWidget(parent),
      title_(plainLabel(this, 13, QFont::DemiBold)),
      rows_(new DetailRows(this)),
      footnote_(plainLabel(this, 11)) {
  // The detail's focus stop, a list named by what it lists, its footnote in the description.
  setAccessibleRole(this, AccessibleRole::list);
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  footnote_->setWordWrap(true);
  layout->addWidget(title_);
  layout->addWidget(rows_);
  layout->addWidget(footnote_);
  layout->addStretch(1);
  restyle();
}

void VPNDetail::apply(const NetworkSnapshot& network, const std::optional<HopHealth>& health) {
  VPNDetailModel model = VPNDetailModel::make(network, health);
  // The title test covers the first call: a model equal to the default model_ would otherwise
  // leave the card blank.
  if (model == model_ && !title_->text().isEmpty()) return;
  // The local is moved from here, so what follows reads model_.
  model_ = std::move(model);
  title_->setText(QString::fromStdString(model_.title));
  rows_->setRows(model_.rows);
  footnote_->setText(QString::fromStdString(model_.footnote));
  const SpokenText spoken = spokenCard(model_.title, model_.rows);
  setAccessibleNameIfChanged(this, QString::fromStdString(spoken.name));
  // Without a spoken description the footnote stands alone, with no leading ". "; "A" and "B" give
  // "A. B".
  setAccessibleDescriptionIfChanged(
      this, QString::fromStdString(spoken.description.empty() ? model_.footnote : spoken.description + ". " + model_.footnote));
}

void VPNDetail::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The footnote's colour is computed from the palette, so a new palette needs it set again.
  if (event->type() == QEvent::PaletteChange) restyle();
}

void VPNDetail::restyle() { setTextColour(footnote_, secondaryTextColor(palette())); }

}  // namespace pulsebay::app
