#pragma once
// The link hop's detail card: the link's title and a table of facts about it.

#include <QWidget>

#include "viewmodels/link_detail_model.hpp"

class QLabel;

namespace pulsebay::app {

class DetailRows;
class ElidedLabel;

class LinkDetail : public QWidget {
  Q_OBJECT
 public:
  explicit LinkDetail(QWidget* parent = nullptr);

  void apply(const NetworkSnapshot& network);
  const LinkDetailModel& model() const { return model_; }

 private:
  ElidedLabel* title_;
  DetailRows* rows_;
  LinkDetailModel model_;
};

}  // namespace pulsebay::app
