#include "engine/engine_host.hpp"

#include "engine/interval_wait.hpp"

namespace pulsebay {

using namespace std::chrono_literals;

EngineHost::EngineHost(Options options)
    : stopWait_(options.stopWait), work_(io_.get_executor()), readerWork_(readerIo_.get_executor()) {
  probes_ = std::make_shared<LiveProbes>(workers_.get_executor(), std::move(options.probes));
  reader_ = SystemNetworkReader::makeForThisSystem(readerIo_.get_executor(), std::move(options.reader));
  scheduler_ = ProbeScheduler::make(io_.get_executor(),
                                    {reader_, probes_, options.policy, std::make_shared<SteadyIntervalWait>(),
                                     [] { return std::chrono::system_clock::now(); }, nullptr,
                                     std::move(options.round)});
  threads_.emplace_back([this] { io_.run(); });
  threads_.emplace_back([this] { readerIo_.run(); });
}

EngineHost::~EngineHost() {
  scheduler_->stop();
  // Stopping ends the change watch at once and the loop after the round in flight; each coroutine
  // holds the scheduler (and so the probes) while it runs. The loops are stopped only after both
  // have ended: a coroutine left suspended would keep the probes, whose pool must not be torn down
  // from inside the io_context's destructor while it may still post to it.
  const auto deadline = std::chrono::steady_clock::now() + stopWait_;
  while ((scheduler_.use_count() > 1 || probes_.use_count() > 2) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  work_.reset();
  readerWork_.reset();
  io_.stop();
  readerIo_.stop();
  for (auto& thread : threads_) thread.join();
  workers_.stop();
  workers_.join();
}

}  // namespace pulsebay
