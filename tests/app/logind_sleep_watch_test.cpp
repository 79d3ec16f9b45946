/*
 * Checks how LogindSleepWatch holds back sleep and reports sleep and wake, against a fake logind
 * on a private bus. takeDelay() asks the fake for an inhibitor, which arrives later as a file
 * descriptor; releaseDelay() gives it up by closing it. The fake keeps the other end of each
 * socket pair and so sees that close. Calls and replies need the event loop, so the tests wait
 * with QTest instead of checking at once.
 */
#include "controllers/logind_sleep_watch.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/private_session_bus.hpp"

#include "platform/problem_lines.hpp"

namespace pulsebay::app {
namespace {

// logind's manager as far as sleep goes: Inhibit hands out one end of a socket pair and keeps the
// other, so the test sees when the caller lets go of its end.
class FakeLogind : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public:
  // The object is registered before the name, so whoever sees the service appear also finds the
  // object behind it.
  explicit FakeLogind(QDBusConnection bus) : bus_(std::move(bus)) {
    bus_.registerObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::ExportAllSlots);
    bus_.registerService(QStringLiteral("org.freedesktop.login1"));
  }
  // Dropping the name makes later calls fail as if logind weren't running, which the test of a
  // missing logind uses.
  ~FakeLogind() override {
    bus_.unregisterService(QStringLiteral("org.freedesktop.login1"));
    bus_.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    for (int fd : kept_) ::close(fd);
  }

  void sendPrepareForSleep(bool start) {
    auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                             QStringLiteral("PrepareForSleep"));
    signal << start;
    bus_.send(signal);
  }
  // True when the caller's end of inhibitor `index` is closed.
  bool released(std::size_t index) const {
    pollfd entry{kept_.at(index), POLLIN, 0};
    // A zero timeout makes this a look, not a wait. Nothing to read means that the caller's end is
    // still open.
    if (::poll(&entry, 1, 0) != 1) return false;
    char byte = 0;
    // A result of 0 is the end of the stream, which comes once every copy of the other end is
    // closed. Peeking leaves a byte in place, so asking again gives the same answer.
    return ::recv(kept_.at(index), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }

  std::vector<int> kept_;
  QStringList whats;
  QStringList modes;

 public Q_SLOTS:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString&, const QString&, const QString& mode) {
    whats << what;
    modes << mode;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return {};
    // Kept in the order of the calls: index 0 in released() is the first inhibitor handed out.
    kept_.push_back(ends[0]);
    // The wrapper duplicates the descriptor, so the original has to be closed as well. Left open
    // here, it would keep the stream alive after the caller let go, and released() would stay
    // false.
    QDBusUnixFileDescriptor handed(ends[1]);  // a copy of it travels with the reply
    ::close(ends[1]);
    return handed;
  }

 private:
  QDBusConnection bus_;
};

class LogindSleepWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus_.ready()) GTEST_SKIP() << "dbus-daemon could not be started here";
    logind_ = std::make_unique<FakeLogind>(bus_.connect());
    watch_ = std::make_unique<LogindSleepWatch>(bus_.connect());
  }

  // Members are destroyed in reverse order, so the watch and the fake go before the bus they are
  // connected to.
  testing::PrivateSessionBus bus_;
  std::unique_ptr<FakeLogind> logind_;
  std::unique_ptr<LogindSleepWatch> watch_;
};

TEST_F(LogindSleepWatchTest, HoldsADelayInhibitorUntilReleasedAndTakesItAgain) {
  watch_->takeDelay();
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch_->holdsDelay(); }, 3000));
  EXPECT_EQ(logind_->whats, QStringList{QStringLiteral("sleep")});
  EXPECT_EQ(logind_->modes, QStringList{QStringLiteral("delay")});
  EXPECT_FALSE(logind_->released(0));

  watch_->takeDelay();  // held already: no second inhibitor
  // Nothing signals that a call did not come, so the loop runs for a short while to let an
  // unwanted one arrive.
  QTest::qWait(50);
  EXPECT_EQ(logind_->kept_.size(), 1u);

  watch_->releaseDelay();
  EXPECT_FALSE(watch_->holdsDelay());
  EXPECT_TRUE(QTest::qWaitFor([&] { return logind_->released(0); }, 3000));

  watch_->takeDelay();
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch_->holdsDelay(); }, 3000));
  EXPECT_EQ(logind_->kept_.size(), 2u);
  EXPECT_FALSE(logind_->released(1));
}

TEST_F(LogindSleepWatchTest, AReleaseWhileTheInhibitCallIsUnderWayKeepsNothing) {
  watch_->takeDelay();
  // The fake runs on this thread and can't answer before the loop spins, so the release surely
  // comes first. The descriptor that arrives afterwards must be closed, not kept.
  watch_->releaseDelay();
  ASSERT_TRUE(QTest::qWaitFor([&] { return logind_->kept_.size() == 1; }, 3000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return logind_->released(0); }, 3000));
  EXPECT_FALSE(watch_->holdsDelay());
}

TEST_F(LogindSleepWatchTest, PrepareForSleepBecomesSleepAndWake) {
  QSignalSpy sleeping(watch_.get(), &SleepWatch::aboutToSleep);
  QSignalSpy woke(watch_.get(), &SleepWatch::wokeUp);
  logind_->sendPrepareForSleep(true);
  ASSERT_TRUE(sleeping.wait(3000));
  EXPECT_EQ(woke.count(), 0);
  logind_->sendPrepareForSleep(false);
  ASSERT_TRUE(woke.wait(3000));
  EXPECT_EQ(sleeping.count(), 1);
}

TEST_F(LogindSleepWatchTest, AMissingLogindIsSaidOnceUntilItAnswersAgain) {
  std::vector<std::string> lines;
  ProblemLines::setSinkForTesting([&lines](std::string_view line) { lines.emplace_back(line); });
  logind_.reset();
  for (int i = 0; i < 2; ++i) {
    watch_->takeDelay();
    // Gives the failed call time to be reported before the release ends this attempt.
    QTest::qWait(100);
    watch_->releaseDelay();
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines.front().find("logind is not running"), std::string::npos) << lines.front();

  logind_ = std::make_unique<FakeLogind>(bus_.connect());
  watch_->takeDelay();
  // A successful answer is what makes the next failure worth saying again, so the test waits for
  // it before taking the fake away.
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch_->holdsDelay(); }, 3000));
  watch_->releaseDelay();
  logind_.reset();
  watch_->takeDelay();
  EXPECT_TRUE(QTest::qWaitFor([&] { return lines.size() == 2; }, 3000)) << "lost again: said again";
  ProblemLines::setSinkForTesting({});
}

TEST(LogindSleepWatch, WithoutABusNothingIsHeld) {
  // A connection name that was never set up gives a disconnected QDBusConnection.
  LogindSleepWatch watch(QDBusConnection(QStringLiteral("not connected")));
  watch.takeDelay();
  QTest::qWait(20);
  EXPECT_FALSE(watch.holdsDelay());
}

}  // namespace
}  // namespace pulsebay::app

#include "logind_sleep_watch_test.moc"
