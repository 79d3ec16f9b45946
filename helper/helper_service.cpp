/*
 * Answers each helper request by moving it between two executors: polkit questions are tracked on
 * the loop, while changes and flushes run on the worker pool. A request that needs approval goes
 * from handle through authorizeThen to the authorizer; the answer is posted back to the loop,
 * where it either starts the work or becomes a refusal sentence. A successful switch leaves a
 * short-lived grant that the same process's next flush uses up instead of asking again. The open
 * questions belong to the loop alone, but the grants are written by workers and read on the loop,
 * so they have their own lock.
 */
#include "helper/helper_service.hpp"

#include <fmt/format.h>
#include <sdbus-c++/sdbus-c++.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

namespace pulsebay::helper {

namespace {

// A peer that carries no isConnected function counts as connected.
bool connected(const HelperPeer& peer) { return !peer.isConnected || peer.isConnected(); }

}  // namespace

// --- polkit ------------------------------------------------------------------------------------------

struct PolkitPeerAuthorizer::Bus {
  explicit Bus(std::unique_ptr<sdbus::IConnection> made) : connection(std::move(made)), authority(*connection) {
    connection->enterEventLoopAsync();
  }
  // Stops the event loop before any member is destroyed, so no reply is dispatched into a
  // half-destroyed object.
  ~Bus() { connection->leaveEventLoop(); }
  // Declared before authority, which is built from it: members are constructed in this order and
  // destroyed in reverse, so the connection outlives its user.
  std::unique_ptr<sdbus::IConnection> connection;
  PolkitAuthority authority;
};

PolkitPeerAuthorizer::PolkitPeerAuthorizer(BusConnector connect) : connect_(std::move(connect)) {}

PolkitPeerAuthorizer::~PolkitPeerAuthorizer() = default;

// Call with mutex_ held. A failed connection leaves bus_ null, so the caller gets null and the
// next call tries again.
std::shared_ptr<PolkitPeerAuthorizer::Bus> PolkitPeerAuthorizer::bus() {
  if (bus_) return bus_;
  try {
    bus_ = std::make_shared<Bus>(connect_ ? connect_() : sdbus::createSystemBusConnection());
  } catch (const sdbus::Error&) {
  }
  return bus_;
}

PeerAuthorizer::Cancel PolkitPeerAuthorizer::authorize(const PeerCredentials& peer, const std::string& action,
                                                       bool allowUserInteraction, Done done) {
  // A peer whose process is gone can't be asked about, and isn't waiting for an answer.
  const auto subject = PolkitAuthority::subject(peer.pid, peer.uid, peer.startTime);
  if (!subject) {
    // Here and in the other early endings, done runs before authorize returns, so a caller must be
    // ready for an answer before it has the Cancel.
    done(PolkitAnswer::notAuthorized);
    return [] {};
  }
  std::shared_ptr<Bus> bus;
  std::string question;
  {
    // The lock covers only the shared connection and the counter. It is released before done or
    // the bus is called, so neither runs under it.
    const std::lock_guard lock(mutex_);
    bus = this->bus();
    // The name must differ for each question, because cancelling goes by it: process 812 asks
    // pulsebay-helper-812-1, then pulsebay-helper-812-2.
    question = fmt::format("pulsebay-helper-{}-{}", ::getpid(), ++nextQuestion_);
  }
  if (!bus) {
    done(PolkitAnswer::unavailable);
    return [] {};
  }
  try {
    // done is not moved here because the catch below may still have to call it.
    bus->authority.checkAsync(*subject, action, allowUserInteraction, question, done);
  } catch (const sdbus::Error&) {
    // The connection failed: the next question makes a fresh one.
    {
      const std::lock_guard lock(mutex_);
      // Another thread may already have replaced the failed connection; only the one that failed
      // here is dropped.
      if (bus_ == bus) bus_.reset();
    }
    done(PolkitAnswer::unavailable);
    return [] {};
  }
  // The weak pointer keeps a cancel function from holding a dropped connection open; once that is
  // gone, cancelling does nothing.
  return [weak = std::weak_ptr(bus), question] {
    if (const auto alive = weak.lock()) alive->authority.cancel(question);
  };
}

// --- the service ---------------------------------------------------------------------------------------

struct HelperService::Question {
  explicit Question(const asio::any_io_executor& loop) : timer(loop) {}
  // The answer, the deadline and the client's leaving compete to end a question; the first sets
  // this and later ones do nothing.
  bool finished = false;
  PeerAuthorizer::Cancel cancel;
  HelperPeer::Forget forgetClient;
  asio::steady_timer timer;
};

HelperService::HelperService(asio::any_io_executor loop, asio::any_io_executor workers, DNSWriting& writer,
                             PeerAuthorizer& authorizer, HelperPeerPolicy policy, HelperServiceTimes times)
    : loop_(std::move(loop)),
      workers_(std::move(workers)),
      writer_(writer),
      authorizer_(authorizer),
      policy_(std::move(policy)),
      times_(times),
      alive_(std::make_shared<HelperService*>(this)) {}

HelperService::~HelperService() = default;

bool HelperService::allowed(const PeerCredentials& peer, PolkitAnswer answer) const {
  switch (answer) {
    case PolkitAnswer::authorized:
      return true;
    case PolkitAnswer::notAuthorized:
    case PolkitAnswer::unanswered:
      return false;
    // Only a missing polkit falls back to the uid. An unanswered question is refused above, even
    // for that uid.
    case PolkitAnswer::unavailable:
      return peer.uid == policy_.uidWithoutPolkit;
  }
  return false;
}

// A grant is good for one flush: it is erased whether or not it is still fresh, so a second flush
// has to ask.
bool HelperService::takeFlushGrant(const ProcessKey& process) {
  const std::lock_guard lock(grantsLock_);
  const auto grant = flushGrants_.find(process);
  if (grant == flushGrants_.end()) return false;
  const bool fresh = std::chrono::steady_clock::now() < grant->second;
  flushGrants_.erase(grant);
  return fresh;
}

void HelperService::grantFlush(const ProcessKey& process) {
  const std::lock_guard lock(grantsLock_);
  const auto now = std::chrono::steady_clock::now();
  // Clears grants whose process never flushed, which would otherwise pile up. With the default 60
  // seconds, a switch at second 100 covers a flush at 159 but not at 160.
  std::erase_if(flushGrants_, [now](const auto& entry) { return entry.second <= now; });
  flushGrants_[process] = now + times_.flushAfterSwitch;
}

void HelperService::authorizeThen(const HelperPeer& peer, bool setting, Reply reply, std::function<void()> work) {
  // The start time tells a process from a later one that reuses its pid; when it is unknown, 0
  // stands in.
  const ProcessKey process{peer.credentials.pid, peer.credentials.startTime.value_or(0)};
  if (asking_.contains(process)) {
    // The sentence follows the new request, not the open one: a flush sent while a switch awaits
    // approval gets flushBusy.
    reply(std::string(setting ? setDNSBusy : flushBusy));
    return;
  }
  asking_.insert(process);
  auto question = std::make_shared<Question>(loop_);
  const std::weak_ptr<HelperService*> alive = alive_;
  const PeerCredentials credentials = peer.credentials;
  // Runs on the loop, once: with polkit's answer, or without one when the deadline passed or the
  // client left first; then the question is withdrawn, closing any prompt still open for it.
  auto finish = [this, alive, question, process, credentials, setting, reply,
                 work = std::move(work)](Ending ending, PolkitAnswer answer) {
    // The service is checked first, because everything after this line may use members through
    // this.
    if (!alive.lock() || question->finished) return;
    question->finished = true;
    question->timer.cancel();
    if (question->forgetClient) question->forgetClient();
    // Freed before the work starts, so the process may send its next request while its change is
    // still being written.
    asking_.erase(process);
    if (ending != Ending::answered && question->cancel) question->cancel();
    if (ending == Ending::clientLeft) {
      reply(std::string(setting ? setDNSWithdrawn : flushWithdrawn));
    } else if (ending == Ending::deadline || answer == PolkitAnswer::unanswered) {
      reply(std::string(setting ? setDNSUnanswered : flushUnanswered));
    } else if (allowed(credentials, answer)) {
      work();
    } else {
      reply(std::string(setting ? setDNSRefused : flushRefused));
    }
  };
  question->timer.expires_after(times_.authorisationLimit);
  question->timer.async_wait([finish](const asio::error_code& error) {
    // Cancelling the timer completes this wait with an error, which must not count as a passed
    // deadline.
    if (!error) finish(Ending::deadline, PolkitAnswer::unanswered);
  });
  if (peer.whenGone) {
    question->forgetClient = peer.whenGone([finish] { finish(Ending::clientLeft, PolkitAnswer::unanswered); });
  }
  const std::string& action = setting ? policy_.setDNSAction : policy_.flushCacheAction;
  question->cancel = authorizer_.authorize(credentials, action, policy_.allowUserInteraction,
                                           [loop = loop_, finish](PolkitAnswer answer) {
                                             // Posting matters even when the answer comes from
                                             // inside authorize: finish then runs later on the
                                             // loop, after question->cancel has been set.
                                             asio::post(loop, [finish, answer] { finish(Ending::answered, answer); });
                                           });
}

void HelperService::handle(const HelperCall& call, const HelperPeer& peer, Reply reply) {
  const std::weak_ptr<HelperService*> alive = alive_;
  const ProcessKey process{peer.credentials.pid, peer.credentials.startTime.value_or(0)};
  switch (call.call) {
    case HelperCallKind::version:
      reply(std::string(HelperRequest::protocolVersion));
      return;
    case HelperCallKind::setDNS: {
      // A list that can't be written is refused before anyone is asked about it.
      auto checked = HelperRequest::validated(call.servers);
      if (auto* sentence = std::get_if<std::string>(&checked)) {
        reply(std::move(*sentence));
        return;
      }
      auto write = [this, alive, peer, process, reply, servers = std::get<std::vector<std::string>>(checked)] {
        // Called on the loop, so the blocking write is handed to a worker; reply is then called
        // from that worker's thread.
        asio::post(workers_, [this, alive, peer, process, reply, servers] {
          if (!alive.lock()) return;
          // Taken before the connection check, so a change that queued behind another one looks at
          // its client after the wait, not before it.
          const std::lock_guard lock(writerLock_);
          // The client may have given up while it waited: then nothing changes behind its back.
          if (!connected(peer)) return reply(std::string(setDNSWithdrawn));
          auto outcome = HelperRequest::applyValidated(servers, writer_);
          // An empty outcome means success. The grant is stored before the reply goes out, so a
          // client that flushes as soon as it hears back finds it.
          if (!outcome) grantFlush(process);
          reply(std::move(outcome));
        });
      };
      authorizeThen(peer, true, reply, std::move(write));
      return;
    }
    case HelperCallKind::flushCache: {
      auto flush = [this, alive, peer, reply] {
        asio::post(workers_, [this, alive, peer, reply] {
          if (!alive.lock()) return;
          if (!connected(peer)) return reply(std::string(flushWithdrawn));
          reply(HelperRequest::flush(writer_));
        });
      };
      // The flush that follows a switch is part of the same action: it was authorised with it.
      if (takeFlushGrant(process)) {
        flush();
      } else {
        authorizeThen(peer, false, reply, std::move(flush));
      }
      return;
    }
  }
}

}  // namespace pulsebay::helper
