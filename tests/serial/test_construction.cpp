// The values a component has before anything sets them. The window sets every property itself,
// so only this test sees a wrong default.
#include <gtest/gtest.h>

#include "ComPort.h"

namespace {

TEST(Construction, PropertiesHaveTheirDefaultValues) {
  const TComPort port;
  EXPECT_FALSE(port.Active());
  EXPECT_EQ(port.Port(), "COM1");
  EXPECT_EQ(port.Baud(), 9600u);
  EXPECT_EQ(port.DataBits(), 8);
  EXPECT_EQ(port.Parity(), ptNONE);
  EXPECT_EQ(port.StopBits(), sbONE);
  EXPECT_EQ(port.WinQSizeIn(), 8192u);
  EXPECT_EQ(port.WinQSizeOut(), 8192u);
  EXPECT_EQ(port.ReceiveMode(), rmTERM);
  EXPECT_EQ(port.Terminator(), "#13#10");
  EXPECT_FALSE(port.OnPortOpen());
  EXPECT_FALSE(port.OnPortClose());
  EXPECT_FALSE(port.ReceiveCallBack());
  EXPECT_FALSE(port.OnCTSChanged());
  EXPECT_FALSE(port.OnDSRChanged());
  EXPECT_FALSE(port.OnRingChanged());
  EXPECT_FALSE(port.OnRLSDChanged());
  EXPECT_FALSE(port.OnError());
}

}  // namespace
