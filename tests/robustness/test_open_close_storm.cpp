// Many Open/Close cycles against a peer that pours numbered messages in while the port is open.
//
// What is checked, exactly:
// - Every cycle: Close returns, and the process has the threads and descriptors it had before.
// - Each connection reads exactly the bytes the peer wrote after its Open, from the first on and
//   in order (Open purges what an earlier connection left unread; the peer writes nothing while
//   the port is closed).
// - In rmTERM, the messages handed over are exactly the framing of every byte read, across all
//   connections: nothing read is lost or handed over twice, and a message read partly before a
//   Close is completed by the bytes read after the next Open.
// - Half of the cycles let every written byte be read before Close, so those messages arrive
//   whole; the others close while bytes are still in flight, which the next Open purges.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ComPort.h"
#include "MainLoop.h"
#include "ProcSelf.h"
#include "PtyPair.h"
#include "RecordingDevice.h"
#include "platform/Event.h"
#include "platform/SerialDevice.h"

namespace {

using namespace std::chrono_literals;

#ifndef STORM_CYCLES
#define STORM_CYCLES 10000
#endif
constexpr int kCycles = STORM_CYCLES;

// Longer than most single writes of the peer, so that most notifications complete at most one
// message; one that completes more leaves the rest for the next ones.
constexpr size_t kShortestMessage = 4200;

// The peer's stream: message i is "<i>:" and letters, ended by CR LF.
std::string Message(size_t Index) {
  const size_t length = kShortestMessage + (Index * 997) % 3000;
  std::string text = std::to_string(Index) + ":";
  while (text.size() < length - 2) {
    text += static_cast<char>('A' + (Index + text.size()) % 26);
  }
  return text + "\r\n";
}

// The counter: writes its stream to the pty master on a thread of its own, between Pour and
// Pause only.
class Peer {
 public:
  explicit Peer(PtyPair& Pty) : FPty(Pty), FThread([this] { Run(); }) {}
  ~Peer() {
    {
      std::lock_guard lock(FMutex);
      FQuit = true;
    }
    FChanged.notify_all();
    FInterrupt.Set();
    FThread.join();
  }

  // Starts writing the next Count bytes of the stream, in writes of varied sizes.
  void Pour(size_t Count) {
    {
      std::lock_guard lock(FMutex);
      FBatchEnd = FWritten + Count;
      FPouring = true;
      FBatchDone.store(Count == 0);
    }
    FChanged.notify_all();
  }
  // Returns once the peer has stopped writing, whether or not the batch is done.
  void Pause() {
    std::unique_lock lock(FMutex);
    FPouring = false;
    FInterrupt.Set();
    FChanged.wait(lock, [this] { return !FWriting; });
    FInterrupt.Reset();
  }
  size_t Written() const { return FWrittenShared.load(); }
  bool BatchDone() const { return FBatchDone.load(); }
  // Bytes to write to end the message the stream is in (a whole one at a message boundary).
  size_t ToMessageEnd() {
    std::lock_guard lock(FMutex);
    Extend(FWritten + 1);
    return *std::upper_bound(FMessageEnds.begin(), FMessageEnds.end(), FWritten) - FWritten;
  }
  // The stream as written so far; call while paused.
  std::string Stream() {
    std::lock_guard lock(FMutex);
    return FStream.substr(0, FWritten);
  }

 private:
  void Extend(size_t Size) {
    while (FStream.size() < Size) {
      FStream += Message(FMessageEnds.size());
      FMessageEnds.push_back(FStream.size());
    }
  }

  void Run() {
    std::minstd_rand random(7);
    std::unique_lock lock(FMutex);
    for (;;) {
      FChanged.wait(lock, [this] { return FQuit || (FPouring && FWritten < FBatchEnd); });
      if (FQuit) {
        return;
      }
      FWriting = true;
      while (FPouring && FWritten < FBatchEnd) {
        Extend(FBatchEnd);
        const size_t piece = std::min<size_t>(1 + random() % 2000, FBatchEnd - FWritten);
        const char* data = FStream.data() + FWritten;
        lock.unlock();
        const ssize_t n = write(FPty.MasterFd(), data, piece);
        if (n < 0) {
          // Full: wait until the pty takes more or we are told to stop.
          pollfd fds[2] = {{FPty.MasterFd(), POLLOUT, 0}, {FInterrupt.Handle(), POLLIN, 0}};
          poll(fds, 2, -1);
        }
        lock.lock();
        if (n > 0) {
          FWritten += static_cast<size_t>(n);
          FWrittenShared.store(FWritten);
        }
      }
      FWriting = false;
      FBatchDone.store(FWritten >= FBatchEnd);
      lock.unlock();
      FChanged.notify_all();
      TestMainLoop::Wake();
      lock.lock();
    }
  }

  PtyPair& FPty;
  std::mutex FMutex;
  std::condition_variable FChanged;
  TEvent FInterrupt;
  bool FQuit = false;
  bool FPouring = false;
  bool FWriting = false;
  size_t FBatchEnd = 0;
  size_t FWritten = 0;
  std::atomic<size_t> FWrittenShared{0};
  std::atomic<bool> FBatchDone{true};
  std::string FStream;
  std::vector<size_t> FMessageEnds;
  std::thread FThread;
};

// Whether Text is message number N of the stream, whole, for the N it starts with.
bool IsWholeMessage(const std::string& Text) {
  const size_t colon = Text.find(':');
  if (colon == 0 || colon == std::string::npos || colon > 9) {
    return false;
  }
  return Text == Message(std::stoul(Text.substr(0, colon)));
}

TEST(OpenCloseStorm, NoDeadlockNoLeakAndEveryByteReadIsHandedOverOnce) {
  TestMainLoop loop;
  PtyPair pty;
  std::vector<ConnectionReads> reads;
  TComPort port(
      [&reads] { return std::make_unique<RecordingDevice>(CreatePlatformSerialDevice(), reads); });
  port.SetPort(pty.SlavePath());
  port.SetReceiveMode(rmTERM);
  std::vector<TByteString> messages;
  port.SetReceiveCallBack([&](const TByteString& Data) { messages.push_back(Data); });
  int opened = 0;
  int closed = 0;
  port.SetOnPortOpen([&](TObject*) { ++opened; });
  port.SetOnPortClose([&](TObject*) { ++closed; });

  Peer peer(pty);
  const std::set<int> threads = SettledThreadIds(loop);
  const size_t descriptors = OpenFileDescriptorCount();

  std::minstd_rand random(42);
  std::vector<size_t> writtenAtOpen;
  for (int cycle = 0; cycle <= kCycles; ++cycle) {
    port.Open();
    writtenAtOpen.push_back(peer.Written());
    const bool last = cycle == kCycles;
    // The last cycle ends a message and reads it all.
    peer.Pour(last ? peer.ToMessageEnd() : random() % 12000);
    const ConnectionReads& now = reads.back();
    if (last || cycle % 2 == 0) {
      ASSERT_TRUE(loop.RunUntil(
          [&] {
            return peer.BatchDone() && now.Bytes.size() >= peer.Written() - writtenAtOpen.back();
          },
          30s))
          << "cycle " << cycle;
    } else {
      // Close once something has been read, with the rest still pouring in.
      loop.RunUntil([&] { return peer.BatchDone() || !now.Bytes.empty(); }, 30s);
    }
    peer.Pause();
    port.Close();
    ASSERT_TRUE(WaitForThreads(loop, threads)) << "cycle " << cycle;
    ASSERT_EQ(OpenFileDescriptorCount(), descriptors) << "cycle " << cycle;
  }
  EXPECT_EQ(opened, kCycles + 1);
  EXPECT_EQ(closed, kCycles + 1);

  // Each connection read, in order, the bytes written from its Open on.
  const std::string stream = peer.Stream();
  ASSERT_EQ(reads.size(), writtenAtOpen.size());
  for (size_t connection = 0; connection < reads.size(); ++connection) {
    const std::string& got = reads[connection].Bytes;
    ASSERT_TRUE(got == stream.substr(writtenAtOpen[connection], got.size()))
        << "connection " << connection << " read bytes that were not next in the stream";
  }

  // Frame every byte read, at most one message per read (each read is one notification),
  // carrying what is pending from one connection to the next: that must be what was handed over.
  std::vector<TByteString> expected;
  std::string pending;
  size_t carriedWhole = 0;
  for (const ConnectionReads& connection : reads) {
    bool carried = !pending.empty();
    size_t offset = 0;
    for (const size_t chunk : connection.Chunks) {
      pending.append(connection.Bytes, offset, chunk);
      offset += chunk;
      const size_t end = pending.find("\r\n");
      if (end != std::string::npos) {
        expected.push_back(pending.substr(0, end + 2));
        pending.erase(0, end + 2);
        carriedWhole += carried && IsWholeMessage(expected.back());
        carried = false;
      }
    }
  }
  ASSERT_EQ(messages.size(), expected.size());
  EXPECT_TRUE(messages == expected);
  // Messages read over two or more connections and handed over whole: the carry-over at work.
  EXPECT_GT(carriedWhole, 0u);
}

}  // namespace
