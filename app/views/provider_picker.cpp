#include "views/provider_picker.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>

#include "viewmodels/provider_picker_model.hpp"
#include "viewmodels/section_texts.hpp"
#include "views/section_style.hpp"

namespace pulsebay::app {

ProviderPicker::ProviderPicker(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
  // Not exclusive: an exclusive group cannot show "none selected".
  group_->setExclusive(false);
  setAccessibleName(sectionStyle::qt(texts::pickerName));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const auto& providers = DNSProvider::all();
  for (std::size_t i = 0; i < providers.size(); ++i) {
    auto* button = new QToolButton(this);
    button->setText(QString::fromStdString(providers[i].name).replace(QLatin1Char('&'), QStringLiteral("&&")));
    button->setCheckable(true);
    button->setFont(sectionStyle::font(button->font(), 11));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    if (providers[i].id == DNSProviderID::router) button->setToolTip(sectionStyle::qt(texts::routerTip));
    group_->addButton(button, static_cast<int>(i));
    layout->addWidget(button);
    segments_.push_back(button);
  }
  connect(group_, &QButtonGroup::idClicked, this, &ProviderPicker::clicked);
  sync();
}

void ProviderPicker::setSelection(std::optional<DNSProviderID> selection) {
  selection_ = selection;
  sync();
}

int ProviderPicker::shownSegment() const {
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    if (segments_[i]->isChecked()) return static_cast<int>(i);
  }
  return -1;
}

QToolButton* ProviderPicker::segment(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= segments_.size()) return nullptr;
  return segments_[static_cast<std::size_t>(index)];
}

QSize ProviderPicker::sizeHint() const { return {naturalWidth, QWidget::sizeHint().height()}; }

void ProviderPicker::clicked(int index) {
  const auto id = ProviderPickerModel::providerAt(index);
  // The click toggled the button; show the choice in effect again before anything else runs.
  sync();
  if (id) Q_EMIT chosen(*id);
}

void ProviderPicker::sync() {
  const int shown = ProviderPickerModel::segmentIndex(selection_);
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const QSignalBlocker blocker(segments_[i]);
    segments_[i]->setChecked(static_cast<int>(i) == shown);
  }
}

}  // namespace pulsebay::app
