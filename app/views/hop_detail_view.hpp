#pragma once
// The detail window a hop row opens: link details, VPN details, or the latency card (with a link to
// the router's own page for the router). A frameless window that never takes the focus or grabs the
// pointer, so the panel beside it keeps working; it follows every new snapshot while open.

#include <QWidget>

#include <optional>

#include "model/engine_snapshot.hpp"

class QPushButton;

namespace pulsebay::app {

class HopChart;
class LinkDetail;
class VPNDetail;

class HopDetailView : public QWidget {
  Q_OBJECT
 public:
  // A window when `parent` is null or a window flag is asked for; the row makes it a window.
  explicit HopDetailView(HopID hop, QWidget* parent = nullptr);

  HopID hop() const { return hop_; }
  void apply(const EngineSnapshot& snapshot, Date now);

  HopChart* chart() const { return chart_; }
  LinkDetail* linkDetail() const { return link_; }
  VPNDetail* vpnDetail() const { return vpn_; }
  // The router page button, or null for other hops; hidden when there is no page to open.
  QPushButton* routerButton() const { return router_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  HopID hop_;
  HopChart* chart_ = nullptr;
  LinkDetail* link_ = nullptr;
  VPNDetail* vpn_ = nullptr;
  QPushButton* router_ = nullptr;
  std::optional<std::string> routerURL_;
};

}  // namespace pulsebay::app
