/*
 * Writes a YAML configuration with two connections to the same device, an RFC 2217 telnet accepter
 * and a raw TCP one, each on a free loopback port, then runs ser2net with it and polls
 * /proc/net/tcp until both ports listen. The configuration lives in FDirectory, and FProcess's
 * ChildProcess stops ser2net when the object goes.
 */
#include "Ser2net.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

constexpr char kProgram[] = "/usr/sbin/ser2net";

}  // namespace

bool Ser2net::Available() {
  return access(kProgram, X_OK) == 0;
}

Ser2net::Ser2net(const std::string& Device)
    : FTelnetPort(UnusedLoopbackPort()), FRawPort(UnusedLoopbackPort()) {
  // "local": a pty has no modem lines to wait for. Without chardelay ser2net sends what it read
  // at once, rather than waiting a few characters' time for more.
  const std::string connector =
      "  connector: serialdev," + Device + ",115200n81,local\n  options:\n    chardelay: false\n";
  const std::string path = FDirectory / "ser2net.yaml";
  std::ofstream(path) << "%YAML 1.1\n---\n"
                      << "connection: &telnet\n  accepter: telnet(rfc2217),tcp,127.0.0.1,"
                      << FTelnetPort << "\n"
                      << connector << "connection: &raw\n  accepter: tcp,127.0.0.1," << FRawPort
                      << "\n"
                      << connector;
  FProcess =
      std::make_unique<ChildProcess>(std::vector<std::string>{kProgram, "-n", "-d", "-c", path},
                                     std::vector<std::string>{}, ChildProcess::OutputAndErrors);
  // It says nothing when it is ready: it is once both ports listen.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 5 ms through WaitForExit's timeout: -1 means still running, anything else means it
  // exited, and then its error output goes into the exception.
  while (!ListeningOnLoopback(FTelnetPort) || !ListeningOnLoopback(FRawPort)) {
    if (FProcess->WaitForExit(std::chrono::milliseconds(5)) != -1 ||
        std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("ser2net did not start: " +
                               FProcess->RestOfErrors(std::chrono::milliseconds(100)));
    }
  }
}

void Ser2net::Kill() {
  // SIGKILL ends it without any chance to close its connections in order.
  FProcess->Signal(SIGKILL);
  FProcess->WaitForExit(std::chrono::seconds(5));
}

uint16_t UnusedLoopbackPort() {
  // Binding to port 0 lets the kernel pick a free port, read back with getsockname; the socket is
  // then closed so ser2net can bind it.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("no loopback port to be had");
  }
  close(fd);
  return ntohs(address.sin_port);
}

bool ListeningOnLoopback(uint16_t Port) {
  char wanted[32];
  // The port goes in as four upper-case hex digits: port 8080 gives "1F90".
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", Port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    // The fourth column is the socket's state.
    fields >> slot >> local >> remote >> state;
    if (local == wanted && state == "0A") {  // TCP_LISTEN
      return true;
    }
  }
  return false;
}
