#pragma once
// A two-column table of label and value texts, updated in place: labels are reused from one update
// to the next and only texts that changed are set.

#include <QWidget>

#include <vector>

#include "viewmodels/link_detail_model.hpp"

class QGridLayout;
class QLabel;

namespace pulsebay::app {

class ElidedLabel;

class DetailRows : public QWidget {
  Q_OBJECT
 public:
  explicit DetailRows(QWidget* parent = nullptr);

  void setRows(const std::vector<DetailRow>& rows);
  const std::vector<DetailRow>& rows() const { return rows_; }
  // The value's label of a row, or null; for tests.
  const ElidedLabel* valueLabel(const QString& label) const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void restyle();

  QGridLayout* grid_;
  std::vector<QLabel*> labels_;
  std::vector<ElidedLabel*> values_;
  std::vector<DetailRow> rows_;
};

}  // namespace pulsebay::app
