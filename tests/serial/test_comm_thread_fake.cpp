// The reader and the component on a scripted device: the races and events a pty cannot stage.
#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "CommThread.h"
#include "FakeSerialDevice.h"
#include "MainLoop.h"

namespace {

class ScriptedPort : public testing::Test {
 protected:
  std::shared_ptr<FakeDeviceScript> Script = std::make_shared<FakeDeviceScript>();
  TestMainLoop Loop;
  TComPort Port{FakeDeviceFactory(Script)};
  std::vector<TByteString> Received;
  std::vector<std::string> Events;

  void SetUp() override {
    Script->SetArmedHook(TestMainLoop::Wake);
    Port.SetPort("fake0");
    Port.SetReceiveCallBack([this](const TByteString& Data) { Received.push_back(Data); });
    Port.SetOnCTSChanged([this](bool On) { Events.push_back(On ? "CTS on" : "CTS off"); });
    Port.SetOnError([this](TObject*) { Events.push_back("error"); });
  }

  // Fires one event and runs the main loop until the reader has armed its next wait, so that
  // everything the event caused has been delivered.
  void Fire(FakeDeviceEvent Event) {
    Script->Push(std::move(Event));
    ASSERT_TRUE(Loop.RunUntil([&] { return Script->Idle(); }));
  }
  void Receive(const std::string& Data) { Fire({CommEvent::RxChar, Data}); }

  // Starts a case afresh in rmRAW with a receive handler that records each chunk and throws
  // EComError(Text) on the chunk "bad".
  void StartWithAReceiveHandlerThatThrowsOnBad(const char* Text) {
    Received.clear();
    Events.clear();
    Port.SetReceiveMode(rmRAW);
    Port.SetReceiveCallBack([this, Text](const TByteString& Data) {
      Received.push_back(Data);
      if (Data == "bad") {
        throw EComError(Text);
      }
    });
  }

  // Opens the port with Event and a receive event "next" staged. Pushed before Open, after one
  // more event, they wait together: all after the first are taken by the main thread while it
  // handles the first, so Event is handled in one of those rounds.
  void OpenWithEventThenNext(FakeDeviceEvent Event, bool WhileDraining) {
    if (WhileDraining) {
      Script->Push({CommEvent::RxChar, "first"});
      Script->Push(std::move(Event));
      Script->Push({CommEvent::RxChar, "next"});
      Port.Open();
    } else {
      Port.Open();
      Script->Push(std::move(Event));
      Script->Push({CommEvent::RxChar, "next"});
    }
  }

  // Runs the main loop until "next" is received; the texts of the exceptions that reach the
  // loop meanwhile, in order.
  std::vector<std::string> RunUntilNextCatching() {
    const auto delivered = [&] { return !Received.empty() && Received.back() == "next"; };
    std::vector<std::string> thrown;
    for (;;) {
      try {
        if (!Loop.RunUntil(delivered)) {
          ADD_FAILURE() << "the event after the exception never came";
        }
        return thrown;
      } catch (const EComError& error) {
        thrown.push_back(error.what());
      }
    }
  }
};

TEST_F(ScriptedPort, OpenPreparesTheDeviceInOrder) {
  Port.SetBaud(115200);
  Port.SetDataBits(7);
  Port.SetParity(ptODD);
  Port.SetStopBits(snTWO);
  Port.Open();
  const std::vector<std::string> expected = {"Open fake0",
                                             "GetState",
                                             "SetupQueues 512 512",
                                             "SetState 9600 8 2 0 1",
                                             "SetEventMask 441",
                                             "Purge 15",
                                             "ClearDtr",
                                             "ClearRts",
                                             "GetState",
                                             "SetState 115200 7 1 2 1",
                                             "SetupQueues 8192 8192"};
  EXPECT_EQ(Script->Calls(), expected);
  Port.Close();
  EXPECT_EQ(Script->Calls().back(), "Close");
}

TEST_F(ScriptedPort, OpenErrorCarriesTheSystemReason) {
  // The system's own text for the code, without the full stop and line break that Windows ends
  // its messages with. Any code will do; 13 is one that every system has a text for.
  constexpr int kErrorCode = 13;
  Script->SetOpenError(kErrorCode);
  const std::string prefix = "TCOMPORT : cannot open fake0\r";
  try {
    Port.Open();
    FAIL() << "Open did not raise";
  } catch (const EComError& error) {
    const std::string text = error.what();
    ASSERT_TRUE(text.starts_with(prefix)) << text;
    const std::string reason = text.substr(prefix.size());
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(SystemErrorMessage(kErrorCode).starts_with(reason)) << reason;
    EXPECT_NE(reason.back(), '.');
    EXPECT_GT(static_cast<unsigned char>(reason.back()), 32);
  }
  EXPECT_FALSE(Port.Active());
}

TEST_F(ScriptedPort, ReceiveEventWithNothingQueuedHandsOverAnEmptyChunk) {
  Port.SetReceiveMode(rmRAW);
  Port.Open();
  Receive("");
  EXPECT_EQ(Received, std::vector<TByteString>{""});
}

TEST_F(ScriptedPort, ShortReadHandsOverOnlyTheBytesRead) {
  Port.SetReceiveMode(rmRAW);
  Script->SetReadLimit(3);
  Port.Open();
  Receive("abcdef");
  Receive("");  // the rest is still queued and comes with the next notification
  EXPECT_EQ(Received, (std::vector<TByteString>{"abc", "def"}));
}

TEST_F(ScriptedPort, TerminatedModeHandsOverOneMessagePerNotification) {
  Port.Open();
  Receive("AB");
  EXPECT_TRUE(Received.empty());
  Receive("C\r\nDE\r\n");
  EXPECT_EQ(Received, std::vector<TByteString>{"ABC\r\n"});
  Receive("");
  EXPECT_EQ(Received, (std::vector<TByteString>{"ABC\r\n", "DE\r\n"}));
}

TEST_F(ScriptedPort, TerminatorSplitAcrossChunksIsFound) {
  Port.SetTerminator("#1#2#3");
  Port.Open();
  for (const char* chunk : {"x\1", "\2", "\3y\1\2", "\1\2\3"}) {
    Receive(chunk);
  }
  EXPECT_EQ(Received, (std::vector<TByteString>{"x\1\2\3", "y\1\2\1\2\3"}));
}

TEST_F(ScriptedPort, PendingBytesSurviveCloseAndOpen) {
  Port.Open();
  Receive("AB");
  Port.Close();
  Port.Open();
  Receive("C\r\n");
  EXPECT_EQ(Received, std::vector<TByteString>{"ABC\r\n"});
}

TEST_F(ScriptedPort, BytesWithoutReceiverAreReadAndLost) {
  for (const TReceiveMode mode : {rmRAW, rmTERM}) {
    SCOPED_TRACE(mode);
    Received.clear();
    Port.SetReceiveMode(mode);
    const TReceiveProc receiver = Port.ReceiveCallBack();
    Port.SetReceiveCallBack(nullptr);
    Port.Open();
    Receive("lost\r\n");
    Port.SetReceiveCallBack(receiver);
    Receive("kept\r\n");
    Port.Close();
    EXPECT_EQ(Received, std::vector<TByteString>{"kept\r\n"});
  }
}

TEST_F(ScriptedPort, RxBufferKeepsTheNewestBytesAtItsBound) {
  Port.Open();
  Receive(std::string(TComPort::kRxBufferLimit, 'a'));
  Receive("bc\r\n");
  ASSERT_EQ(Received.size(), 1u);
  EXPECT_EQ(Received[0].size(), TComPort::kRxBufferLimit);
  EXPECT_EQ(Received[0].substr(Received[0].size() - 4), "bc\r\n");
}

TEST_F(ScriptedPort, LineChangeWithDataDeliversDataFirstThenTheChangeSeenAfterArming) {
  Port.SetReceiveMode(rmRAW);
  Port.SetOnCTSChanged([this](bool On) {
    Events.push_back(std::string(On ? "CTS on" : "CTS off") + " after " +
                     std::to_string(Received.size()) + " chunks");
  });
  Script->SetModemLines(0);  // the sample taken after arming shows CTS off
  Port.Open();
  Fire({CommEvent::RxChar | CommEvent::Cts, "ab", ModemLine::CtsOn});
  EXPECT_EQ(Received, std::vector<TByteString>{"ab"});
  EXPECT_EQ(Events, std::vector<std::string>{"CTS on after 1 chunks"});
}

TEST_F(ScriptedPort, LineErrorRaisesOnError) {
  Port.Open();
  Fire({CommEvent::Err, "", 0, LineError::Frame});
  Fire({CommEvent::Err, "", 0, LineError::Overrun});
  EXPECT_EQ(Events, (std::vector<std::string>{"error", "error"}));
}

TEST_F(ScriptedPort, AWaitThatFailsEndsTheReaderWithOneError) {
  int closed = 0;
  Port.SetOnPortClose([&](TObject*) { ++closed; });
  Port.SetReceiveMode(rmRAW);
  Port.Open();
  Receive("before");
  Script->FailWaits();
  ASSERT_TRUE(Loop.RunUntil([&] { return !Events.empty(); }));
  Script->Push({CommEvent::RxChar, "after"});  // nobody waits for it any more
  Loop.RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(Events, std::vector<std::string>{"error"});
  EXPECT_EQ(Received, std::vector<TByteString>{"before"});
  Port.Close();
  EXPECT_EQ(closed, 1);
}

TEST_F(ScriptedPort, ModemLinesAreSampledOnlyWhileAModemHandlerIsAssigned) {
  Port.SetOnCTSChanged(nullptr);
  Port.SetReceiveMode(rmRAW);
  Port.Open();
  Receive("a");
  Receive("b");
  EXPECT_EQ(Script->ModemSamples(), 0u);

  std::vector<bool> changes;
  Port.SetOnDSRChanged([&](bool On) { changes.push_back(On); });
  Receive("c");  // the wait it re-arms after this one samples the lines
  const size_t sampled = Script->ModemSamples();
  EXPECT_GT(sampled, 0u);
  Script->SetModemLines(0);
  Fire({CommEvent::Dsr, "", ModemLine::DsrOn});
  EXPECT_EQ(changes, std::vector<bool>{true});

  Port.SetOnDSRChanged(nullptr);
  const size_t atUnassign = Script->ModemSamples();
  Receive("d");
  Receive("e");
  EXPECT_EQ(Script->ModemSamples(), atUnassign);
  EXPECT_EQ(Received, (std::vector<TByteString>{"a", "b", "c", "d", "e"}));
}

// A handler's exception is the main loop's to show, once; the reader goes on with the next
// event, and Close ends it as usual.
TEST_F(ScriptedPort, ExceptionFromAHandlerReachesTheMainLoopAndTheReaderGoesOn) {
  struct Case {
    const char* Title;
    FakeDeviceEvent Event;
  };
  const Case cases[] = {
      {"ReceiveCallBack", {CommEvent::RxChar, "bad"}},
      {"OnError", {CommEvent::Err, "", 0, LineError::Frame}},
  };
  for (const auto& [c, whileDraining] :
       {std::pair{cases[0], false}, {cases[1], false}, {cases[0], true}, {cases[1], true}}) {
    SCOPED_TRACE(std::string(c.Title) + (whileDraining ? " while draining" : ""));
    StartWithAReceiveHandlerThatThrowsOnBad("handler failed");
    Port.SetOnError([this](TObject*) {
      Events.push_back("error");
      throw EComError("handler failed");
    });
    OpenWithEventThenNext(c.Event, whileDraining);
    EXPECT_EQ(RunUntilNextCatching(), std::vector<std::string>{"handler failed"});
    Port.Close();
    EXPECT_FALSE(Port.Active());
    EXPECT_EQ(Script->Calls().back(), "Close");
  }
}

// A line error that came with the bytes is raised though the receive handler threw on them;
// then that exception goes on, the first one when OnError throws too, and the reader goes on.
TEST_F(ScriptedPort, LineErrorWithDataIsRaisedThoughTheReceiveHandlerThrows) {
  for (const bool whileDraining : {false, true}) {
    for (const bool errorThrows : {false, true}) {
      SCOPED_TRACE(std::string(errorThrows ? "OnError throws too" : "OnError returns") +
                   (whileDraining ? ", while draining" : ""));
      StartWithAReceiveHandlerThatThrowsOnBad("receive failed");
      Port.SetOnError([this, errorThrows](TObject*) {
        Events.push_back("error after " + Received.back());
        if (errorThrows) {
          throw EComError("error failed");
        }
      });
      OpenWithEventThenNext({CommEvent::RxChar | CommEvent::Err, "bad", 0, LineError::Frame},
                            whileDraining);
      EXPECT_EQ(RunUntilNextCatching(), std::vector<std::string>{"receive failed"});
      EXPECT_EQ(Events, std::vector<std::string>{"error after bad"});
      Port.Close();
      EXPECT_FALSE(Port.Active());
    }
  }
}

// A line error that came with a line change is raised though the line's handler threw; then
// that exception goes on, and the reader goes on.
TEST_F(ScriptedPort, LineErrorWithALineChangeIsRaisedThoughTheLineHandlerThrows) {
  struct Case {
    const char* Line;
    uint32_t Event;
    void (TComPort::*SetHandler)(TStatusChanged);
  };
  const Case cases[] = {{"CTS", CommEvent::Cts, &TComPort::SetOnCTSChanged},
                        {"DSR", CommEvent::Dsr, &TComPort::SetOnDSRChanged},
                        {"RLSD", CommEvent::Rlsd, &TComPort::SetOnRLSDChanged},
                        {"Ring", CommEvent::Ring, &TComPort::SetOnRingChanged}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    StartWithAReceiveHandlerThatThrowsOnBad("unused");
    (Port.*c.SetHandler)([](bool) { throw EComError("line handler failed"); });
    OpenWithEventThenNext({c.Event | CommEvent::Err, "", 0, LineError::Frame}, false);
    EXPECT_EQ(RunUntilNextCatching(), std::vector<std::string>{"line handler failed"});
    EXPECT_EQ(Events, std::vector<std::string>{"error"});
    Port.Close();
    (Port.*c.SetHandler)(nullptr);
  }
}

// Events that come while one is being handled are taken by the main thread before it arms the
// wait again: in order, each with the lines as they were before it, and in hand-offs of at most
// kDispatchRounds events.
TEST_F(ScriptedPort, EventsThatComeWhileOneIsHandledFollowItInOrderInBoundedHandOffs) {
  std::vector<std::string> delivered;
  Port.SetReceiveMode(rmRAW);
  Port.SetReceiveCallBack([&](const TByteString& Data) { delivered.push_back(Data); });
  Port.SetOnCTSChanged([&](bool On) { delivered.push_back(On ? "CTS on" : "CTS off"); });
  Port.SetOnError([&](TObject*) { delivered.push_back("error"); });
  std::atomic<size_t> arms{0};
  Script->SetArmedHook([&] {
    ++arms;
    TestMainLoop::Wake();
  });
  std::vector<std::string> expected;
  uint32_t lines = 0;
  constexpr size_t kRounds = TCommThread::kDispatchRounds;
  for (size_t i = 0; i < 2 * kRounds + 3; ++i) {
    const std::string data = "#" + std::to_string(i);
    Script->Push({CommEvent::RxChar, data, lines});
    expected.push_back(data);
    if (i == 3 || i == kRounds + 1) {
      lines ^= ModemLine::CtsOn;
      Script->Push({CommEvent::Cts, "", lines});
      expected.push_back(lines ? "CTS on" : "CTS off");
    }
    if (i == 7) {
      Script->Push({CommEvent::Err, "", lines, LineError::Frame});
      expected.push_back("error");
    }
  }
  Port.Open();
  ASSERT_TRUE(Loop.RunUntil([&] { return Script->Idle() && delivered.size() >= expected.size(); }));
  EXPECT_EQ(delivered, expected);
  // The reader's first arming, and one per hand-off.
  EXPECT_EQ(arms.load(), 1 + (expected.size() + kRounds - 1) / kRounds);
}

// Close or destruction from a handler in one of those rounds ends the hand-off there: the events
// after it are not taken.
TEST_F(ScriptedPort, CloseOrDestroyFromAHandlerEndsTheHandOffThere) {
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroy" : "close");
    auto script = std::make_shared<FakeDeviceScript>();
    script->SetArmedHook(TestMainLoop::Wake);
    auto port = std::make_unique<TComPort>(FakeDeviceFactory(script));
    port->SetPort("fake1");
    port->SetReceiveMode(rmRAW);
    std::vector<TByteString> received;
    port->SetReceiveCallBack([&](const TByteString& Data) {
      received.push_back(Data);
      if (Data == "stop" && destroy) {
        port.reset();
      } else if (Data == "stop") {
        port->Close();
      }
    });
    for (const char* data : {"a", "stop", "c"}) {
      script->Push({CommEvent::RxChar, data});
    }
    port->Open();
    ASSERT_TRUE(Loop.RunUntil([&] { return received.size() >= 2; }));
    Loop.RunFor(std::chrono::milliseconds(50));
    EXPECT_EQ(received, (std::vector<TByteString>{"a", "stop"}));
    EXPECT_EQ(script->Calls().back(), "Close");
    EXPECT_TRUE(destroy ? port == nullptr : !port->Active());
  }
}

// A port that never stops pouring hands the main thread back between hand-offs: another port's
// event gets its turn long before the flood ends.
TEST(ScriptedFlood, LetsAnotherPortsEventThroughBeforeItEnds) {
  TestMainLoop loop;
  const auto floodScript = std::make_shared<FakeDeviceScript>();
  const auto quietScript = std::make_shared<FakeDeviceScript>();
  floodScript->SetArmedHook(TestMainLoop::Wake);
  quietScript->SetArmedHook(TestMainLoop::Wake);
  TComPort flood(FakeDeviceFactory(floodScript));
  TComPort quiet(FakeDeviceFactory(quietScript));
  size_t flooded = 0;
  size_t floodedBeforeQuiet = SIZE_MAX;
  for (TComPort* port : {&flood, &quiet}) {
    port->SetReceiveMode(rmRAW);
  }
  flood.SetReceiveCallBack([&](const TByteString&) { ++flooded; });
  quiet.SetReceiveCallBack([&](const TByteString&) { floodedBeforeQuiet = flooded; });
  const size_t events = 200 * TCommThread::kDispatchRounds;
  for (size_t i = 0; i < events; ++i) {
    floodScript->Push({CommEvent::RxChar, "x"});
  }
  quietScript->Push({CommEvent::RxChar, "q"});
  flood.Open();
  quiet.Open();
  ASSERT_TRUE(loop.RunUntil([&] { return flooded == events && floodedBeforeQuiet != SIZE_MAX; }));
  EXPECT_LT(floodedBeforeQuiet, events);
}

TEST_F(ScriptedPort, SendStringReachesTheDeviceOnlyWhileOpen) {
  Port.SendString("before");
  Port.Open();
  Port.SendString(std::string("?\0\r", 3));
  Port.Close();
  Port.SendString("after");
  EXPECT_EQ(Script->Written(), std::string("?\0\r", 3));
}

// DoStatus: each event bit calls its handler, in a fixed order, with the negated sampled bit.
TEST(DoStatus, CallsHandlersInOrderWithTheStateAfterTheChange) {
  struct Case {
    uint32_t Mask;
    uint32_t ModemStatus;
    std::vector<std::string> Expected;
  };
  const std::vector<Case> cases = {
      {CommEvent::Watched, 0, {"CTS 1", "DSR 1", "RLSD 1", "Ring 1", "Error"}},
      {CommEvent::Watched,
       ModemLine::CtsOn | ModemLine::DsrOn | ModemLine::RlsdOn | ModemLine::RingOn,
       {"CTS 0", "DSR 0", "RLSD 0", "Ring 0", "Error"}},
      {CommEvent::Dsr, ModemLine::CtsOn, {"DSR 1"}},
      {CommEvent::Ring | CommEvent::Cts, ModemLine::RingOn, {"CTS 1", "Ring 0"}},
      {CommEvent::RxChar, 0, {}},
  };
  for (const Case& c : cases) {
    TComPort port;
    std::vector<std::string> calls;
    auto record = [&calls](std::string name) {
      return [&calls, name](bool on) { calls.push_back(name + (on ? " 1" : " 0")); };
    };
    port.SetOnCTSChanged(record("CTS"));
    port.SetOnDSRChanged(record("DSR"));
    port.SetOnRLSDChanged(record("RLSD"));
    port.SetOnRingChanged(record("Ring"));
    port.SetOnError([&calls, &port](TObject* sender) {
      EXPECT_EQ(sender, &port);
      calls.push_back("Error");
    });
    port.DoStatus(c.Mask, c.ModemStatus);
    EXPECT_EQ(calls, c.Expected) << "mask " << c.Mask << " status " << c.ModemStatus;
  }
}

// The reader alone, for the orderings of stop requests and device events.
class ScriptedReader : public testing::Test {
 protected:
  std::shared_ptr<FakeDeviceScript> Script = std::make_shared<FakeDeviceScript>();
  TestMainLoop Loop;
  std::shared_ptr<TCommThread> Reader =
      std::make_shared<TCommThread>("fake0", FakeDeviceFactory(Script)());
  std::vector<std::string> Delivered;

  void SetUp() override {
    ASSERT_TRUE(Reader->IsOpen());
    Reader->OnReceive = [this](int32_t Count) {
      Delivered.push_back("receive " + std::to_string(Count));
    };
    Reader->OnStatus = [this](uint32_t Mask, uint32_t) {
      Delivered.push_back("status " + std::to_string(Mask));
    };
  }
};

TEST_F(ScriptedReader, StopPendingTogetherWithAnEventWins) {
  Script->Push({CommEvent::Cts, ""});
  Reader->Stop();
  Reader->Resume();
  Reader->WaitFor();
  EXPECT_TRUE(Delivered.empty());
}

TEST_F(ScriptedReader, StopRightAfterResumeEndsTheLoop) {
  Reader->Resume();
  Reader->Stop();
  Reader->WaitFor();
  EXPECT_TRUE(Reader->Terminated());
}

TEST_F(ScriptedReader, ReceiveComesBeforeStatusWithoutTheReceiveBit) {
  Reader->Resume();
  Script->Push({CommEvent::RxChar | CommEvent::Dsr, "xyz"});
  ASSERT_TRUE(Loop.RunUntil([&] { return Delivered.size() == 2; }));
  EXPECT_EQ(Delivered, (std::vector<std::string>{"receive 3", "status 16"}));
  Reader->Stop();
  Reader->WaitFor();
}

// Stop clears OnReceive while it runs; the call goes on with what it holds (ASan sees a call
// through a destroyed target).
TEST_F(ScriptedReader, ReceiveHandlerThatStopsTheReaderKeepsWhatItHolds) {
  const std::string held(100, 'h');
  Reader->OnReceive = [this, held](int32_t) {
    Reader->Stop();
    Delivered.push_back(held);
  };
  Reader->Resume();
  Script->Push({CommEvent::RxChar, "x"});
  ASSERT_TRUE(Loop.RunUntil([&] { return !Delivered.empty(); }));
  EXPECT_EQ(Delivered, std::vector<std::string>{held});
  EXPECT_FALSE(Reader->OnReceive);
  Reader->WaitFor();
}

// After an event the main thread looks for more without waiting only where that may find some:
// not in a ping-pong, where it never does. Each case in turn, on one reader.
TEST_F(ScriptedReader, LooksForMoreWithoutWaitingOnlyWhereThatMayFindSome) {
  Script->SetArmedHook(TestMainLoop::Wake);
  Reader->OnReceive = [this](int32_t Count) {
    std::string bytes(static_cast<size_t>(Count), '\0');
    bytes.resize(Reader->ReadData(bytes.data(), bytes.size()));
    Delivered.push_back(bytes);
  };
  const std::string large(TCommThread::kDrainAfterChunk, 'x');
  struct Case {
    const char* Title;
    std::vector<std::string> Chunks;  // pushed together: all but the first wait for a look
    bool HandledLate;
    size_t Looks;
    size_t HandOffs;
  };
  const Case cases[] = {
      {"the port's first event: it may open into a stream", {"a"}, false, 1, 1},
      {"a ping after a look that found nothing", {"b"}, false, 0, 1},
      {"a ping, and another behind it", {"c", "d"}, false, 0, 2},
      {"a large chunk", {large}, false, 1, 1},
      {"a large chunk with more behind it", {large, "e"}, false, 2, 1},
      {"a ping handled late", {"f", "g"}, true, 2, 1},
  };
  Reader->Resume();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    Reader->DrainAfterWaiting =
        c.HandledLate ? TCommThread::TClock::duration::zero() : std::chrono::hours(24);
    const size_t looksBefore = Script->LooksWithoutWaiting();
    const size_t deliveredBefore = Delivered.size();
    size_t handOffs = 0;
    SetMainThreadWakeUp([&handOffs] {
      ++handOffs;
      TestMainLoop::Wake();
    });
    for (const std::string& chunk : c.Chunks) {
      Script->Push({CommEvent::RxChar, chunk});
    }
    ASSERT_TRUE(Loop.RunUntil(
        [&] { return Script->Idle() && Delivered.size() == deliveredBefore + c.Chunks.size(); }));
    SetMainThreadWakeUp(TestMainLoop::Wake);
    EXPECT_EQ(std::vector<std::string>(Delivered.begin() + deliveredBefore, Delivered.end()),
              c.Chunks);
    EXPECT_EQ(Script->LooksWithoutWaiting() - looksBefore, c.Looks);
    EXPECT_EQ(handOffs, c.HandOffs);
  }
  Reader->Stop();
  Reader->WaitFor();
}

TEST_F(ScriptedReader, EmptyMaskDeliversNothing) {
  Reader->Resume();
  Script->Push({0, ""});
  Script->Push({CommEvent::Ring, ""});
  ASSERT_TRUE(Loop.RunUntil([&] { return !Delivered.empty(); }));
  EXPECT_EQ(Delivered, std::vector<std::string>{"status 256"});
  Reader->Stop();
  Reader->WaitFor();
}

}  // namespace
