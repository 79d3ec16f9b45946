/*
 * Starts with the fixed reason why updates are off, and signals only when a different one is set.
 */
#include "controllers/updater.hpp"

#include <utility>

namespace pulsebay::app {

Updater::Updater(bool, QObject* parent) : QObject(parent), offReason_(systemUpdatesReason) {}

void Updater::setOffReason(OptionalUpdateText reason) {
  if (reason == offReason_) return;
  offReason_ = std::move(reason);
  Q_EMIT offReasonChanged();
}

}  // namespace pulsebay::app
