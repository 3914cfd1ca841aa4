// Two components in one process, each on its own pty with its own reader, at the same time.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "ComPort.h"
#include "MainLoop.h"
#include "ProcSelf.h"
#include "PtyPair.h"
#include "platform/Thread.h"

namespace {

using namespace std::chrono_literals;

// One component on one pty, with everything it raised.
struct Station {
  PtyPair Pty;
  TComPort Port;
  TByteString Raw;
  std::vector<TByteString> Messages;
  // For a peer thread that waits for what it sent to be handed over.
  std::atomic<size_t> HandedOver{0};
  int Errors = 0;
  int Opened = 0;
  int Closed = 0;

  explicit Station(TReceiveMode Mode) {
    Port.SetPort(Pty.SlavePath());
    Port.SetReceiveMode(Mode);
    Port.SetReceiveCallBack([this](const TByteString& Data) {
      EXPECT_TRUE(IsMainThread());
      Raw += Data;
      Messages.push_back(Data);
      ++HandedOver;
      HandedOver.notify_all();
    });
    Port.SetOnError([this](TObject* Sender) {
      EXPECT_EQ(Sender, &Port);
      ++Errors;
    });
    Port.SetOnPortOpen([this](TObject* Sender) {
      EXPECT_EQ(Sender, &Port);
      ++Opened;
    });
    Port.SetOnPortClose([this](TObject* Sender) {
      EXPECT_EQ(Sender, &Port);
      ++Closed;
    });
  }
};

std::string Pattern(char First, size_t Size) {
  std::string text;
  for (size_t i = 0; i < Size; ++i) {
    text += static_cast<char>(First + (i * 7 + i / 251) % 20);
  }
  return text;
}

TEST(TwoPorts, EachHasItsOwnReaderAndItsOwnEvents) {
  TestMainLoop loop;
  Station raw(rmRAW);
  Station term(rmTERM);
  const std::set<int> threadsBefore = SettledThreadIds(loop);
  raw.Port.Open();
  term.Port.Open();
  EXPECT_EQ(ThreadIds().size(), threadsBefore.size() + 2);

  // Both peers pour at once. A notification hands over at most one terminated message, so the
  // terminated peer sends each message, in pieces, once the one before has been handed over.
  const std::string rawStream = Pattern('a', 512 << 10);
  std::vector<std::string> termMessages;
  std::string termStream;
  for (int i = 0; i < 60; ++i) {
    termMessages.push_back(std::to_string(i) + Pattern('A', 5000) + "\r\n");
    termStream += termMessages.back();
  }
  std::atomic<int> peersDone{0};
  auto pour = [&](PtyPair& Pty, const std::string& Stream) {
    for (size_t at = 0; at < Stream.size(); at += 3000) {
      Pty.Write(Stream.substr(at, 3000));
    }
  };
  std::thread rawPeer([&] {
    pour(raw.Pty, rawStream);
    ++peersDone;
    TestMainLoop::Wake();
  });
  std::thread termPeer([&] {
    for (size_t i = 0; i < termMessages.size(); ++i) {
      pour(term.Pty, termMessages[i]);
      for (size_t seen = term.HandedOver.load(); seen <= i; seen = term.HandedOver.load()) {
        term.HandedOver.wait(seen);
      }
    }
    ++peersDone;
    TestMainLoop::Wake();
  });
  raw.Port.SendString("to raw");
  term.Port.SendString("to term");
  const bool arrived = loop.RunUntil(
      [&] {
        return peersDone.load() == 2 && raw.Raw.size() >= rawStream.size() &&
               term.Messages.size() >= termMessages.size();
      },
      60s);
  rawPeer.join();
  termPeer.join();
  ASSERT_TRUE(arrived);
  EXPECT_TRUE(raw.Raw == rawStream);
  EXPECT_TRUE(term.Messages == termMessages);
  EXPECT_EQ(raw.Pty.Read(6), "to raw");
  EXPECT_EQ(term.Pty.Read(7), "to term");

  // Pulling one leaves the other working.
  raw.Pty.CloseMaster();
  ASSERT_TRUE(loop.RunUntil([&] { return raw.Errors > 0; }));
  term.Pty.Write("still here\r\n");
  ASSERT_TRUE(loop.RunUntil([&] { return term.Messages.size() > termMessages.size(); }));
  EXPECT_EQ(term.Messages.back(), "still here\r\n");
  raw.Port.Close();
  term.Port.SendString("after");
  EXPECT_EQ(term.Pty.Read(5), "after");
  term.Port.Close();
  EXPECT_TRUE(WaitForThreads(loop, threadsBefore));

  EXPECT_EQ(raw.Errors, 1);
  EXPECT_EQ(term.Errors, 0);
  EXPECT_EQ(raw.Opened, 1);
  EXPECT_EQ(raw.Closed, 1);
  EXPECT_EQ(term.Opened, 1);
  EXPECT_EQ(term.Closed, 1);
}

}  // namespace
