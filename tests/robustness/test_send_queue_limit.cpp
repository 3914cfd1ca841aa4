// Sending far more than a peer that does not read can take: the queue holds up to its limit,
// drops what comes past it, keeps the order of what it holds, and works again once drained.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "ComPort.h"
#include "CommThread.h"
#include "MainLoop.h"
#include "PtyPair.h"

namespace {

using namespace std::chrono_literals;

TEST(SendQueueLimit, BytesPastTheLimitAreDroppedAndTheRestArrivesInOrder) {
  TestMainLoop loop;
  PtyPair pty;
  TComPort port;
  port.SetPort(pty.SlavePath());
  port.Open();

  // Numbered pieces, so that a dropped or repeated piece inside what arrives would show.
  std::string sent;
  for (int piece = 0; sent.size() < TCommThread::kWriteQueueLimit + (1u << 20); ++piece) {
    std::string text = std::to_string(piece) + ";";
    text.resize(1000 + piece % 24, '.');
    port.SendString(text);  // never blocks: nobody reads yet
    sent += text;
  }

  std::string arrived;
  std::atomic<size_t> arrivedSize{0};
  std::atomic<bool> done{false};
  const std::string marker = "<end of test>";
  std::thread peer([&] {
    char buffer[64 << 10];
    while (arrived.size() < marker.size() ||
           arrived.compare(arrived.size() - marker.size(), marker.size(), marker) != 0) {
      pollfd ready{pty.MasterFd(), POLLIN, 0};
      if (poll(&ready, 1, 30'000) <= 0) {
        break;  // nothing more is coming
      }
      const ssize_t got = read(pty.MasterFd(), buffer, sizeof buffer);
      if (got <= 0) {
        break;
      }
      arrived.append(buffer, static_cast<size_t>(got));
      arrivedSize.store(arrived.size());
      TestMainLoop::Wake();
    }
    done.store(true);
    TestMainLoop::Wake();
  });
  // Once the peer has read as much as the queue holds, what is left is at most what the pty
  // took before the queue filled, so the marker fits behind it.
  const bool drained = loop.RunUntil(
      [&] { return arrivedSize.load() >= TCommThread::kWriteQueueLimit || done.load(); }, 120s);
  port.SendString(marker);
  const bool finished = loop.RunUntil([&] { return done.load(); }, 120s);
  peer.join();
  ASSERT_TRUE(drained);
  ASSERT_TRUE(finished);

  ASSERT_GT(arrived.size(), marker.size());
  const size_t kept = arrived.size() - marker.size();
  EXPECT_GE(kept, TCommThread::kWriteQueueLimit);
  EXPECT_LT(kept, sent.size());
  EXPECT_TRUE(arrived.compare(0, kept, sent, 0, kept) == 0) << "what was kept is not in order";
  port.Close();
}

}  // namespace
