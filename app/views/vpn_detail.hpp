#pragma once
// The VPN hop's detail card: the tunnel, its state, the local router and how the VPN is judged.

#include <QWidget>

#include "viewmodels/vpn_detail_model.hpp"

class QLabel;

namespace pulsebay::app {

class DetailRows;

class VPNDetail : public QWidget {
  Q_OBJECT
 public:
  explicit VPNDetail(QWidget* parent = nullptr);

  void apply(const NetworkSnapshot& network, const std::optional<HopHealth>& health);
  const VPNDetailModel& model() const { return model_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void restyle();

  QLabel* title_;
  DetailRows* rows_;
  QLabel* footnote_;
  VPNDetailModel model_;
};

}  // namespace pulsebay::app
