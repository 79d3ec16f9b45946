/*
 * Shows the DNS providers as a row of joined buttons that mirror the choice set by the owner.
 * setSelection stores the choice and sync copies it to the buttons; a click or Return goes through
 * the button group to clicked, which undoes the toggle and passes the request on as a signal. An
 * event filter on the buttons handles arrow keys and keeps a single segment in the Tab order.
 * Provider row, group id and position in segments_ are the same number.
 */
#include "views/provider_picker.hpp"

#include <QAccessible>
#include <QButtonGroup>
#include <QEvent>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QToolButton>

#include "viewmodels/provider_picker_model.hpp"
#include "viewmodels/section_texts.hpp"
#include "views/accessible_roles.hpp"
#include "views/section_style.hpp"

#include <algorithm>

namespace pulsebay::app {

ProviderPicker::ProviderPicker(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
  // Not exclusive: an exclusive group cannot show "none selected".
  group_->setExclusive(false);
  setAccessibleRole(this, AccessibleRole::radioGroup);
  setAccessibleName(sectionStyle::qt(texts::pickerName));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const auto& providers = DNSProvider::all();
  for (std::size_t i = 0; i < providers.size(); ++i) {
    auto* button = new QToolButton(this);
    setAccessibleRole(button, AccessibleRole::radioButton);
    // A single & in a button's text would mark a shortcut letter and not be shown, so each is
    // doubled.
    button->setText(QString::fromStdString(providers[i].name).replace(QLatin1Char('&'), QStringLiteral("&&")));
    button->setCheckable(true);
    button->setFont(sectionStyle::font(button->font(), 11));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->installEventFilter(this);
    if (providers[i].id == DNSProviderID::router) button->setToolTip(sectionStyle::qt(texts::routerTip));
    group_->addButton(button, static_cast<int>(i));
    layout->addWidget(button);
    segments_.push_back(button);
  }
  connect(group_, &QButtonGroup::idClicked, this, &ProviderPicker::clicked);
  // Both work on segments_, so they run once the loop has filled it; sync also leaves just one
  // segment in the Tab order from the start.
  restyle();
  sync();
}

void ProviderPicker::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (sectionStyle::isThemeChange(event)) restyle();
}

// The segments are drawn by us: an edge around the control, and the choice in effect filled with the
// accent colour (made to stand 3:1 against the other segments in light and dark palettes).
void ProviderPicker::restyle() {
  const QPalette& colours = palette();
  const QColor base = colours.color(QPalette::Button);
  const QColor text = colours.color(QPalette::ButtonText);
  const QColor fill = sectionStyle::accentFill(colours.color(QPalette::Highlight), base);
  QColor onFill = colours.color(QPalette::HighlightedText);
  // The palette's own text colour stays if it reads at 4.5:1 on the fill. Otherwise the better of
  // white and black is taken: on a fill of luminance 0.5 white gives 1.05 / 0.55 = 1.9 and black
  // 0.55 / 0.05 = 11, so black wins.
  if (sectionStyle::contrastRatio(onFill, fill) < 4.5) {
    onFill = sectionStyle::contrastRatio(Qt::white, fill) >= sectionStyle::contrastRatio(Qt::black, fill)
                 ? QColor(Qt::white)
                 : QColor(Qt::black);
  }
  QColor edge = colours.color(QPalette::WindowText);
  edge.setAlphaF(0.3f);
  const auto mix = [](const QColor& a, const QColor& b, double share) {
    return QColor::fromRgbF(static_cast<float>(a.redF() * (1 - share) + b.redF() * share),
                            static_cast<float>(a.greenF() * (1 - share) + b.greenF() * share),
                            static_cast<float>(a.blueF() * (1 - share) + b.blueF() * share));
  };
  const QColor hover = mix(base, colours.color(QPalette::WindowText), 0.08);
  QColor muted = text;
  muted.setAlphaF(0.45f);
  const auto css = [](const QColor& colour) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
  };
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const bool first = i == 0;
    const bool last = i + 1 == segments_.size();
    const QString radius = QStringLiteral("border-top-left-radius: %1px; border-bottom-left-radius: %1px;"
                                          "border-top-right-radius: %2px; border-bottom-right-radius: %2px;")
                               .arg(first ? 5 : 0)
                               .arg(last ? 5 : 0);
    // Segments after the first drop their left border, or two edges would meet as a double line.
    // Hover excludes the checked segment, so the pointer does not paint over the choice in effect.
    segments_[i]->setStyleSheet(
        QStringLiteral("QToolButton { background-color: %1; color: %2; border: 1px solid %3; %4 %5 padding: 3px 4px; }"
                       "QToolButton:hover:!checked { background-color: %6; }"
                       "QToolButton:checked { background-color: %7; color: %8; }"
                       "QToolButton:disabled { color: %9; }")
            .arg(css(base), css(text), css(edge), first ? QString() : QStringLiteral("border-left: none;"), radius,
                 css(hover), css(fill), css(onFill), css(muted)));
  }
}

// One stop in the Tab order: the checked segment (the first with none checked) until focus is inside
// the control, then the segment that has it. The arrow keys move focus along the segments, wrapping
// around; Space and Return ask for the focused one as a click does.
bool ProviderPicker::eventFilter(QObject* watched, QEvent* event) {
  const auto found = std::find(segments_.begin(), segments_.end(), watched);
  if (found == segments_.end()) return QWidget::eventFilter(watched, event);
  const int index = static_cast<int>(found - segments_.begin());
  switch (event->type()) {
    case QEvent::FocusIn:
      setTabStop(index);
      break;
    case QEvent::FocusOut:
      // A move to another segment needs nothing here, since that segment's FocusIn sets the stop.
      // Once focus has left the control, Tab should come back to the checked segment.
      if (!isAncestorOf(QApplication::focusWidget())) setTabStop(restingStop());
      break;
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      // Keys on the number pad carry KeypadModifier, so it is masked out; with Ctrl, Alt or Shift
      // held the key is left to the button.
      const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
      if (modifiers != Qt::NoModifier) break;
      switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
          moveFocus(index, -1);
          return true;
        case Qt::Key_Right:
        case Qt::Key_Down:
          moveFocus(index, 1);
          return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
          // A held key repeats, so only the first press clicks, but the repeats are swallowed too.
          // Space is not listed because the button handles it itself.
          if (!key->isAutoRepeat()) segments_[static_cast<std::size_t>(index)]->click();
          return true;
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void ProviderPicker::moveFocus(int from, int step) {
  const int count = static_cast<int>(segments_.size());
  for (int i = 1; i < count; ++i) {
    // Adding count before the second remainder keeps the index from going negative: with 4
    // segments, from 0 and step -1 give -1 % 4 = -1, then 3, the last one. Disabled segments are
    // passed over, and the loop stops short of coming back to where it began, so with no other
    // enabled segment focus stays.
    QToolButton* next = segments_[static_cast<std::size_t>(((from + step * i) % count + count) % count)];
    if (next->isEnabled()) {
      next->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
      return;
    }
  }
}

int ProviderPicker::restingStop() const { return std::max(shownSegment(), 0); }

void ProviderPicker::setTabStop(int index) {
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    segments_[i]->setFocusPolicy(static_cast<int>(i) == index ? Qt::StrongFocus : Qt::ClickFocus);
  }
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
  // The group calls this after the button has toggled itself. With segment 0 in effect, a click on
  // 2 checks 2 and sync unchecks it; a click on 0 unchecks 0 and sync checks it again, and that
  // request is passed on too.
  const auto id = ProviderPickerModel::providerAt(index);
  // The click toggled the button; show the choice in effect again before anything else runs.
  sync();
  if (id) Q_EMIT chosen(*id);
}

void ProviderPicker::sync() {
  const int shown = ProviderPickerModel::segmentIndex(selection_);
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const QSignalBlocker blocker(segments_[i]);
    const bool checked = static_cast<int>(i) == shown;
    if (segments_[i]->isChecked() == checked) continue;
    segments_[i]->setChecked(checked);
    QAccessible::State changed;
    // This marks which state changed, not its new value, so it is true for a button being
    // unchecked as well.
    changed.checked = true;
    QAccessibleStateChangeEvent event(segments_[i], changed);
    QAccessible::updateAccessibility(&event);
  }
  // While focus is inside, the stop belongs to the focused segment, and a new choice must not move
  // it.
  if (!isAncestorOf(QApplication::focusWidget())) setTabStop(restingStop());
}

}  // namespace pulsebay::app
