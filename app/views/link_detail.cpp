/*
 * Shows a network's link as a title above measured rows. apply() builds a model from the snapshot,
 * and only a changed model reaches the labels and the accessible texts, so frequent snapshots cost
 * little.
 */
#include "views/link_detail.hpp"

#include <QVBoxLayout>

#include "views/accessible_roles.hpp"
#include "views/detail_rows.hpp"
#include "views/elided_label.hpp"
#include "views/label_style.hpp"

namespace pulsebay::app {

LinkDetail::LinkDetail(QWidget* parent)
    : QWidget(parent), title_(new ElidedLabel(Qt::ElideRight, this)), rows_(new DetailRows(this)) {
  // The detail's focus stop, a list named by what it lists, its measured rows in the description.
  setAccessibleRole(this, AccessibleRole::list);
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  title_->setFont(pixelFont(title_->font(), 13, QFont::DemiBold));
  layout->addWidget(title_);
  layout->addWidget(rows_);
  layout->addStretch(1);
}

void LinkDetail::apply(const NetworkSnapshot& network) {
  LinkDetailModel model = LinkDetailModel::make(network);
  // The null title marks a card not yet filled: the first call goes through even if its model
  // equals the initial `model_`.
  if (model == model_ && !title_->fullText().isNull()) return;
  model_ = std::move(model);
  title_->setFullText(QString::fromStdString(model_.title));
  rows_->setRows(model_.rows);
  // Built from the same title and rows as the visible card, so what is spoken matches what is
  // shown.
  const SpokenText spoken = spokenCard(model_.title, model_.rows);
  setAccessibleNameIfChanged(this, QString::fromStdString(spoken.name));
  setAccessibleDescriptionIfChanged(this, QString::fromStdString(spoken.description));
}

}  // namespace pulsebay::app
