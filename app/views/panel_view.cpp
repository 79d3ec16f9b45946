#include "views/panel_view.hpp"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "controllers/app_model.hpp"
#include "controllers/launch_at_login.hpp"
#include "views/dns_switcher_view.hpp"
#include "views/hop_row_view.hpp"
#include "views/keyboard_focus.hpp"
#include "views/outside_press_watch.hpp"
#include "views/panel_content.hpp"
#include "views/panel_footer.hpp"
#include "views/settings_view.hpp"
#include "views/speed_test_view.hpp"
#include "views/traffic_view.hpp"

namespace pulsebay::app {

namespace {

// A one-pixel line in the palette's text colour, faint.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QColor color = palette().color(QPalette::WindowText);
    color.setAlphaF(0.5f * 0.25f);
    painter.fillRect(rect(), color);
  }
};

PlacementRect placementRect(const QRect& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

std::vector<PlacementScreen> placementScreens() {
  std::vector<PlacementScreen> screens;
  for (const QScreen* screen : QGuiApplication::screens()) {
    screens.push_back({placementRect(screen->geometry()), placementRect(screen->availableGeometry())});
  }
  return screens;
}

}  // namespace

PanelView::PanelView(AppModel& model, Mode mode, std::unique_ptr<LaunchAtLogin> launchAtLogin, QWidget* parent)
    : QWidget(parent), model_(model), mode_(mode), launchAtLogin_(std::move(launchAtLogin)) {
  if (mode_ == Mode::trayPanel) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // On X11 a click on the desktop or on an empty part of a bar takes no activation from us.
    pressWatch_ = OutsidePressWatch::forThisDisplay(this);
    if (pressWatch_) connect(pressWatch_, &OutsidePressWatch::pressed, this, [this] { pressedAt(QCursor::pos()); });
  } else {
    setWindowFlags(Qt::Window);
  }
  setWindowTitle(QStringLiteral("Pulsebay"));
  setAccessibleName(QStringLiteral("Pulsebay"));
  setFixedWidth(panelWidth);
  setAutoFillBackground(true);

  // The sections follow their controllers by themselves; the DNS section also needs the network.
  QWidget* traffic = model_.traffic() ? new TrafficView(*model_.traffic()) : nullptr;
  QWidget* speedTest = model_.speedTest() ? new SpeedTestView(*model_.speedTest()) : nullptr;
  if (model_.dns()) {
    dnsSection_ = new DNSSwitcherView(*model_.dns());
    connect(dnsSection_, &DNSSwitcherView::approveRequested, &model_, &AppModel::approveHelper);
  }
  content_ = new PanelContent(traffic, speedTest, dnsSection_, this);
  if (model_.dns() && model_.notifier() && model_.updater()) {
    if (!launchAtLogin_) launchAtLogin_ = std::make_unique<LaunchAtLogin>();
    settings_ = new SettingsView(*model_.dns(), *model_.notifier(), *model_.updater(), *launchAtLogin_, this);
    settings_->setSettingsFileNotice(model_.settingsFileDamage());
    settings_->hide();
    connect(settings_, &SettingsView::closeRequested, this, [this] { setShowingSettings(false); });
    connect(settings_, &SettingsView::approveHelperRequested, &model_, &AppModel::approveHelper);
  }
  divider_ = new Divider(this);
  footer_ = new PanelFooter(this);

  // The height follows what is shown; the width stays, whichever page is up.
  content_->setFixedWidth(panelWidth);
  if (settings_) settings_->setFixedWidth(panelWidth);
  footer_->setFixedWidth(panelWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->setSizeConstraint(QLayout::SetFixedSize);
  column->addWidget(content_);
  if (settings_) column->addWidget(settings_);
  column->addWidget(divider_);
  column->addWidget(footer_);

  connect(content_, &PanelContent::settingsRequested, this, [this] { setShowingSettings(true); });
  connect(footer_, &PanelFooter::copyRequested, this, &PanelView::copyDiagnostics);
  connect(footer_, &PanelFooter::quitRequested, this, &PanelView::quitRequested);
  auto* quit = new QShortcut(QKeySequence::Quit, this);
  quit->setContext(Qt::WindowShortcut);
  connect(quit, &QShortcut::activated, this, &PanelView::quitRequested);

  connect(&model_, &AppModel::snapshotChanged, this, &PanelView::applyModel);
  connect(&model_, &AppModel::publicIPChanged, this, &PanelView::applyModel);
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &PanelView::applicationStateChanged);
  qApp->installEventFilter(this);
  if (auto* dns = model_.dns()) {
    // The DNS line of the content shows the controller's choice and its encryption.
    for (auto signal : {&DNSController::customServersChanged, &DNSController::encryptedChanged,
                        &DNSController::helperStateChanged}) {
      connect(dns, signal, this, &PanelView::applyModel);
    }
  }
  if (auto* updater = model_.updater()) connect(updater, &Updater::availableChanged, this, &PanelView::applyModel);
  focus_ = new KeyboardFocus(this);
}

PanelView::~PanelView() = default;

void PanelView::applyModel() {
  // A closed panel lays out and draws nothing: it takes the latest state when it opens.
  if (!open_) return;
  const auto& snapshot = model_.snapshot();
  if (auto* dns = model_.dns(); dns && snapshot) {
    const auto display = dns->display(snapshot->network);
    content_->setDNS(PanelDNS{display.selection, display.encrypted});
  } else {
    content_->setDNS(std::nullopt);
  }
  if (auto* updater = model_.updater()) content_->setUpdateAvailable(updater->available().has_value());
  if (dnsSection_) dnsSection_->apply(snapshot);
  if (settings_) settings_->setNetwork(snapshot ? std::optional(snapshot->network) : std::nullopt);
  content_->apply(snapshot, model_.publicIP());
  footer_->setCanCopy(snapshot.has_value());
  // Rows appear with the first snapshots: they take their place in the Tab order.
  if (focus_) focus_->update();
}

void PanelView::toggleAt(QRect item) {
  if (!guard_.accepts(now_())) return;
  if (open_) {
    closePanel();
  } else {
    openAt(item);
  }
}

void PanelView::openAt(std::optional<QRect> item) {
  if (open_) return;
  open_ = true;
  item_ = item;
  actedOn_ = nullptr;
  appear();
  applyModel();
  adjustSize();
  place();
  show();
  raise();
  activateWindow();
  if (pressWatch_) pressWatch_->setActive(true);
}

void PanelView::closePanel() {
  if (!open_) return;
  open_ = false;
  if (pressWatch_) pressWatch_->setActive(false);
  hide();
  disappear();
}

void PanelView::place() {
  if (!item_) return;
  const auto origin = panelOrigin(placementRect(*item_), width(), height(), placementScreens());
  if (pos() != QPoint(origin.x, origin.y)) move(origin.x, origin.y);
}

void PanelView::actOn(QWidget* control) {
  actedOn_ = control;
  actedOnAt_ = control->mapToGlobal(QPoint(0, 0));
}

void PanelView::placeKeepingActedOn() {
  if (!item_) return;
  if (!actedOn_ || !actedOn_->isVisibleTo(this)) {
    place();
    return;
  }
  const QPoint inside = actedOn_->mapTo(this, QPoint(0, 0));
  const PlacementPoint kept{actedOnAt_.x() - inside.x(), actedOnAt_.y() - inside.y()};
  const auto origin = panelOriginKeeping(placementRect(*item_), width(), height(), kept, placementScreens());
  if (pos() != QPoint(origin.x, origin.y)) move(origin.x, origin.y);
  actedOnAt_ = QPoint(origin.x, origin.y) + inside;
}

bool PanelView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && open_ && watched->isWidgetType()) {
    // The focus the window gives its first control as it opens is nothing the user did.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    auto* widget = static_cast<QWidget*>(watched);
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && isAncestorOf(widget)) {
      actOn(widget);
    }
  }
  if (event->type() == QEvent::MouseButtonPress && open_ && watched->isWidgetType()) {
    // A press goes to the control under the pointer first, then to each parent that leaves it:
    // the control is the first that gets it.
    auto* widget = static_cast<QWidget*>(watched);
    const ulong time = static_cast<QInputEvent*>(event)->timestamp();
    const bool sameTurn = time == actedOnPress_ && actedOn_ && widget->isAncestorOf(actedOn_);
    if (!sameTurn && isAncestorOf(widget)) {
      actedOnPress_ = time;
      actOn(widget);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void PanelView::placeDetails() {
  for (auto* row : content_->findChildren<HopRowView*>()) row->placeDetail();
}

void PanelView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Traffic rows, a message or the settings change the height while the panel is open: the control
  // the user acts on stays where it is when it can, and the panel stays clear of the bar and inside
  // the screen.
  if (open_) placeKeepingActedOn();
  placeDetails();
}

void PanelView::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (actedOn_) actedOnAt_ = actedOn_->mapToGlobal(QPoint(0, 0));
  placeDetails();
}

void PanelView::escape() {
  for (auto* row : content_->findChildren<HopRowView*>()) {
    if (row->state().showDetail()) {
      row->dismissDetail();
      return;
    }
  }
  if (showingSettings_) {
    setShowingSettings(false);
    return;
  }
  if (mode_ == Mode::trayPanel) closePanel();
}

void PanelView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    escape();
    return;
  }
  QWidget::keyPressEvent(event);
}

void PanelView::pressedAt(QPoint global) {
  if (!open_ || mode_ != Mode::trayPanel) return;
  // The panel, a detail window and the editor are ours and take their own clicks.
  if (QApplication::topLevelAt(global) != nullptr) return;
  closeFromOutside();
}

void PanelView::closeFromOutside() {
  guard_.closedFromOutside(now_());
  closePanel();
}

void PanelView::closeEvent(QCloseEvent* event) {
  // The window's own close button (ordinary window): the same as closing from the item.
  if (open_) {
    open_ = false;
    disappear();
  }
  QWidget::closeEvent(event);
}

void PanelView::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (mode_ != Mode::trayPanel) return;
  // A frameless window needs its own edge against a background of the same colour.
  QPainter painter(this);
  QColor edge = palette().color(QPalette::WindowText);
  edge.setAlphaF(0.2f);
  painter.setPen(edge);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void PanelView::applicationStateChanged(Qt::ApplicationState state) {
  if (mode_ != Mode::trayPanel || state == Qt::ApplicationActive || !open_) return;
  closeFromOutside();
}

void PanelView::appear() {
  // Nothing asks for location access here: the network name is readable without it.
  if (auto* dns = model_.dns()) dns->refresh();
  if (auto* traffic = model_.traffic()) traffic->setOpen(true);
  model_.refreshPublicIP(true);
}

void PanelView::disappear() {
  if (auto* traffic = model_.traffic()) traffic->close();
  copied_ = false;
  footer_->setCopied(false);
  setShowingSettings(false);
}

void PanelView::copyDiagnostics() {
  const auto text = model_.diagnosticsText();
  if (!text) return;
  QGuiApplication::clipboard()->setText(QString::fromStdString(*text));
  copied_ = true;
  footer_->setCopied(true);
}

void PanelView::setShowingSettings(bool showing) {
  if (showing && settings_ == nullptr) return;
  if (showing == showingSettings_) return;
  showingSettings_ = showing;
  if (showing) {
    const auto& snapshot = model_.snapshot();
    settings_->setNetwork(snapshot ? std::optional(snapshot->network) : std::nullopt);
  }
  const bool focusInside = isAncestorOf(QApplication::focusWidget());
  // The page coming shows first and takes the focus before the other hides, so the focus goes
  // straight there: never through a control of the page going, nor one a screen reader would name.
  QWidget* coming = showing ? static_cast<QWidget*>(settings_) : content_;
  QWidget* going = showing ? static_cast<QWidget*>(content_) : settings_;
  coming->setVisible(true);
  focus_->update();
  // Opening puts focus on the settings' first control, closing on the gear that opened them.
  if (showing) {
    const auto order = focusOrder(settings_);
    const auto first = std::find_if(order.begin(), order.end(), [](QWidget* widget) {
      return widget->isEnabled() && widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus);
    });
    if (first != order.end()) (*first)->setFocus(Qt::TabFocusReason);
  } else if (focusInside || QApplication::focusWidget() == nullptr) {
    content_->settingsButton()->setFocus(Qt::BacktabFocusReason);
  }
  going->setVisible(false);
}

}  // namespace pulsebay::app
