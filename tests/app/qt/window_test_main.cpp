// The window tests run inside the program's own application object, on the offscreen platform.
#include <gtest/gtest.h>

#include "Application.h"

int main(int argc, char** argv) {
  // Listing the tests starts the application too, and needs no display either.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  testing::InitGoogleTest(&argc, argv);
  TApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
