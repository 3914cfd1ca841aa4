// Name lookups under Open's time limit, run by private_resolver.sh: the resolver asks the name
// server this program plays on 127.0.0.1:53, which never answers, and /etc/hosts knows localhost.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "ComPort.h"
#include "MainLoop.h"
#include "OpenErrorOf.h"

namespace {

// A name server that takes the resolver's questions and answers none.
class SilentNameServer {
 public:
  SilentNameServer() {
    FSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FBound = bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~SilentNameServer() { close(FSocket); }
  bool Bound() const { return FBound; }

 private:
  int FSocket = -1;
  bool FBound = false;
};

TEST(NetworkPortOpen, NameLookupsKeepToTheTimeLimit) {
  if (std::getenv("PANEL_PRIVATE_RESOLVER") == nullptr) {
    GTEST_SKIP() << "run by private_resolver.sh, which makes the resolver's namespace";
  }
  SilentNameServer nameServer;
  ASSERT_TRUE(nameServer.Bound());
  TestMainLoop loop;
  ExpectOpenFailures({
      // The name server never answers: a lookup that waits for it takes its 30 s.
      {"rfc2217://station.invalid:2217", "Connection timed out"},
      // Found in /etc/hosts; nothing listens in the namespace.
      {"rfc2217://localhost:2217", "Connection refused"},
  });
}

}  // namespace
