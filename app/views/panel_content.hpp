#pragma once
// The panel's main body: the header (link title, public IP, settings button), the verdict with its
// notices, one row per hop, and, once the engine has published a snapshot, the traffic, DNS and
// speed-test sections, each under a faint divider. Updated in place from every snapshot: rows are
// kept by hop (the VPN row comes and goes), and an open or pinned detail stays open.

#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "model/engine_snapshot.hpp"
#include "viewmodels/panel_content_model.hpp"
#include "views/elided_label.hpp"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace pulsebay::app {

class HeadlineLabel;
class HopRowView;
class StatusDot;

class PanelContent : public QWidget {
  Q_OBJECT
 public:
  // The sections are placed as they are (any may be null) and shown only once a snapshot exists.
  PanelContent(QWidget* trafficSection, QWidget* speedTestSection, QWidget* dnsSection, QWidget* parent = nullptr);
  ~PanelContent() override;

  void apply(const std::optional<pulsebay::EngineSnapshot>& snapshot, const std::optional<std::string>& publicIP);

  // The DNS controller's choice in effect and its encryption, for the DNS row (absent: read back
  // from the network). Takes effect at once.
  void setDNS(const std::optional<PanelDNS>& dns);
  // A software update is waiting: the settings button carries a dot and says so.
  void setUpdateAvailable(bool available);

  const PanelContentModel& model() const { return model_; }
  // The row of a hop, or null when the list has none; for tests.
  HopRowView* row(HopID hop) const;
  QToolButton* settingsButton() const { return settings_; }
  QLabel* publicIPLabel() const { return publicIP_; }

 Q_SIGNALS:
  void settingsRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyModel();
  void restyle();
  void updateGear();
  void dismissDetailsExcept(HopID hop);

  std::optional<EngineSnapshot> snapshot_;
  std::shared_ptr<const EngineSnapshot> shared_;
  std::optional<std::string> publicIPText_;
  std::optional<PanelDNS> dns_;
  bool updateAvailable_ = false;
  PanelContentModel model_;

  ElidedLabel* title_;
  ElidedLabel* publicIP_;
  QToolButton* settings_;
  StatusDot* severity_;
  HeadlineLabel* headline_;
  QLabel* detail_;
  QWidget* verdict_;
  QVBoxLayout* notices_;
  std::vector<QWidget*> noticeLines_;
  QVBoxLayout* rowsLayout_;
  std::map<HopID, HopRowView*> rows_;
  std::vector<QWidget*> sections_;  // divider, section, divider, section, …
};

}  // namespace pulsebay::app
