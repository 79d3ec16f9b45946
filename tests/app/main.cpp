// Controller and view-model tests run on a QCoreApplication, so that queued calls, timers and D-Bus
// replies are delivered while a test spins the loop.
#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
