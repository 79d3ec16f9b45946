#pragma once
// A stream of network snapshots from the network reader to one consumer (the scheduler's watcher).
// The reader pushes from any thread and never blocks: the stream buffers without bound. The
// consumer awaits the next snapshot on its own executor. Either side can end it: the reader with
// finish() (the consumer still gets what is buffered), the consumer with close() (a pending next()
// ends at once, and the reader sees isClosed() and forgets the stream).

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>

#include "model/network_snapshot.hpp"

namespace pulsebay {

class NetworkChangeStream : public std::enable_shared_from_this<NetworkChangeStream> {
 public:
  static std::shared_ptr<NetworkChangeStream> make() { return std::make_shared<NetworkChangeStream>(); }

  // Producer: appends a snapshot. False when the stream was closed or finished (nothing is kept).
  bool push(NetworkSnapshot snapshot);
  // Producer: no more snapshots will come.
  void finish();
  // Whether the consumer closed the stream.
  bool isClosed() const;

  // Consumer: the next snapshot, or absent once the stream has ended or was closed. One next() at
  // a time. Resumes on the awaiting coroutine's executor.
  asio::awaitable<std::optional<NetworkSnapshot>> next();
  // Consumer: stop reading. Drops what is buffered and ends a pending next().
  void close();

 private:
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void complete(std::optional<NetworkSnapshot> value) = 0;
  };

  template <class Handler>
  struct HandlerWaiter final : Waiter {
    explicit HandlerWaiter(Handler h)
        : handler(std::move(h)),
          work(asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked)) {}
    void complete(std::optional<NetworkSnapshot> value) override {
      auto executor = work;
      asio::post(executor, [h = std::move(handler), v = std::move(value)]() mutable { std::move(h)(std::move(v)); });
    }
    Handler handler;
    std::decay_t<decltype(asio::prefer(std::declval<asio::associated_executor_t<Handler>>(),
                                       asio::execution::outstanding_work.tracked))>
        work;
  };

  template <class Handler>
  void wait(Handler handler);
  // Takes the buffered snapshot or the end under the lock; false when there is neither.
  bool ready(std::optional<NetworkSnapshot>& value);

  mutable std::mutex mutex_;
  std::deque<NetworkSnapshot> buffer_;
  std::unique_ptr<Waiter> waiter_;
  bool finished_ = false;
  bool closed_ = false;
};

template <class Handler>
void NetworkChangeStream::wait(Handler handler) {
  std::unique_ptr<Waiter> waiter = std::make_unique<HandlerWaiter<Handler>>(std::move(handler));
  std::optional<NetworkSnapshot> value;
  {
    const std::lock_guard lock(mutex_);
    if (!ready(value)) {
      waiter_ = std::move(waiter);
      return;
    }
  }
  waiter->complete(std::move(value));
}

inline asio::awaitable<std::optional<NetworkSnapshot>> NetworkChangeStream::next() {
  // Not a coroutine itself: the initiation runs when the caller awaits, holding the stream.
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<NetworkSnapshot>)>(
      [self = shared_from_this()](auto handler) { self->wait(std::move(handler)); }, asio::use_awaitable);
}

}  // namespace pulsebay
