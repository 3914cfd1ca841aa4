// Which port names are network ports, and how they are taken apart.
#include <gtest/gtest.h>

#include "network/NetworkSerialDevice.h"

namespace {

TEST(NetworkPortNames, SchemeHostAndPort) {
  // Only rfc2217 names parse with Telnet set. An IPv6 host must be in brackets, which are
  // stripped. The port must be present and run up to 65535.
  const struct {
    const char* Name;
    bool Network;
    bool WellFormed;
    bool Telnet;
    const char* Host;
    const char* Port;
  } cases[] = {
      {"rfc2217://shack-pi:2217", true, true, true, "shack-pi", "2217"},
      {"tcp://192.168.1.20:4001", true, true, false, "192.168.1.20", "4001"},
      {"tcp://[fd00::20]:1", true, true, false, "fd00::20", "1"},
      {"rfc2217://[::1]:65535", true, true, true, "::1", "65535"},
      {"rfc2217://localhost", true, false, false, "", ""},
      {"rfc2217://fd00::20:2217", true, false, false, "", ""},
      {"tcp://[::1]", true, false, false, "", ""},
      {"tcp://host:65536", true, false, false, "", ""},
      {"tcp://host:-1", true, false, false, "", ""},
      {"tcp://", true, false, false, "", ""},
      {"COM1", false, false, false, "", ""},
      {"/dev/ttyUSB0", false, false, false, "", ""},
      {"RFC2217://shack-pi:2217", false, false, false, "", ""},
      {"telnet://shack-pi:23", false, false, false, "", ""},
  };
  for (const auto& name : cases) {
    SCOPED_TRACE(name.Name);
    EXPECT_EQ(IsNetworkPortName(name.Name), name.Network);
    TNetworkAddress address;
    // ASSERT ends the loop at the first wrong verdict, because the address fields would mean
    // nothing after it.
    ASSERT_EQ(ParseNetworkPortName(name.Name, address), name.WellFormed);
    if (name.WellFormed) {
      EXPECT_EQ(address.Telnet, name.Telnet);
      EXPECT_EQ(address.Host, name.Host);
      EXPECT_EQ(address.Port, name.Port);
    }
  }
}

}  // namespace
