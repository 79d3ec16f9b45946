/*
 * Supplies the process-wide context that Asio's services attach to and the main-thread test, which
 * answers false while no application object exists.
 */
#include "controllers/main_thread_executor.hpp"

#include <QThread>

namespace pulsebay::app {

asio::execution_context& MainThreadExecutor::query(asio::execution::context_t) const noexcept {
  static asio::execution_context context;
  return context;
}

asio::any_io_executor mainThreadExecutor() { return MainThreadExecutor(); }

bool onMainThread() {
  auto* application = QCoreApplication::instance();
  return application != nullptr && QThread::currentThread() == application->thread();
}

}  // namespace pulsebay::app
