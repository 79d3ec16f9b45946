// Screenshots render offscreen on a QApplication, in a fixed style and font size so that pictures
// and pixel probes do not depend on the desktop they are made on.
#include <QApplication>
#include <QStyleFactory>

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
