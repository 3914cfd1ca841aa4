// Runs the built counter-sim as a child and talks to it through its pseudo-terminal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "TempDirectory.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous: the tests wait for conditions, they do not time anything.
constexpr auto kTimeout = 20s;

// Rounds the remaining time up to whole milliseconds, so a wait never ends just short of Deadline,
// and clamps it to 0 once Deadline has passed: poll would take a negative timeout as "wait
// forever".
int MillisecondsLeft(Clock::time_point Deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// poll with no descriptors only sleeps for about 10 ms, which gives a gap between checks of a file
// that is still growing.
void Pause() {
  poll(nullptr, 0, 10);
}

// A running counter-sim with its output and errors on pipes; stopped and reaped at the end
// whatever the test did.
ChildProcess StartSimulator(const std::vector<std::string>& Arguments) {
  // COUNTER_SIM_PATH is the program itself and becomes argv[0]; the test's options follow it
  // unchanged.
  std::vector<std::string> words{COUNTER_SIM_PATH};
  words.insert(words.end(), Arguments.begin(), Arguments.end());
  return ChildProcess(words, {}, ChildProcess::OutputAndErrors);
}

// The panel's end of the line, opened raw as the panel opens it.
class Port {
 public:
  // O_NONBLOCK lets ReadReadings tell "nothing yet" (EAGAIN) apart from a hang-up, and O_NOCTTY
  // keeps the pseudo-terminal from becoming this process's controlling terminal.
  explicit Port(const std::string& Path)
      : FFd(open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    termios settings{};
    // On failure the test is marked failed but keeps going; later reads and writes on the bad
    // descriptor then fail in their own checks.
    if (FFd < 0 || tcgetattr(FFd, &settings) != 0) {
      ADD_FAILURE() << "cannot open " << Path;
      return;
    }
    // Raw mode turns off echo, line editing and CR/LF translation, so bytes pass exactly as
    // written and the CR LF that ends each reading reaches the test intact.
    cfmakeraw(&settings);
    tcsetattr(FFd, TCSANOW, &settings);
  }
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  ~Port() {
    if (FFd >= 0) {
      close(FFd);
    }
  }

  // An ASSERT inside a void method returns only from this method, not from the test that called
  // it.
  void WriteByte(unsigned char Byte) { ASSERT_EQ(write(FFd, &Byte, 1), 1); }

  // Everything received until Count line feeds have come, the simulator hung up, or the
  // timeout passed.
  std::string ReadReadings(size_t Count) {
    std::string text;
    const auto deadline = Clock::now() + kTimeout;
    char buffer[256];
    // Counts line feeds over everything read so far. One chunk can hold several lines, so the
    // result may have more than Count lines or a partial last line.
    while (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) < Count) {
      pollfd in{FFd, POLLIN, 0};
      // A result of 0 means the deadline passed and a negative one means poll failed; either ends
      // the read with whatever has arrived.
      if (poll(&in, 1, MillisecondsLeft(deadline)) <= 0) {
        break;
      }
      const ssize_t length = read(FFd, buffer, sizeof buffer);
      if (length > 0) {
        text.append(buffer, static_cast<size_t>(length));
      } else if (!(length < 0 && errno == EAGAIN)) {
        break;  // hung up
      }
    }
    return text;
  }

 private:
  int FFd;
};

// The readings in Text, which must be nothing but readings: digits ended by CR LF.
std::vector<std::string> SplitReadings(const std::string& Text) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start < Text.size()) {
    // Example: "123\r\n45" yields "123" first; on the next pass "45" has no CR LF after it, so it
    // is reported and the split stops.
    const size_t end = Text.find("\r\n", start);
    // When end is npos, that value is passed as the length, so substr takes the rest of Text.
    const std::string digits = Text.substr(start, end == std::string::npos ? end : end - start);
    const bool all_digits =
        std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); });
    if (end == std::string::npos || digits.empty() || !all_digits) {
      ADD_FAILURE() << "not digits ended by CR LF: " << Text.substr(start);
      break;
    }
    result.push_back(digits);
    // Steps past the two bytes of CR LF.
    start = end + 2;
  }
  return result;
}

class CounterSim : public ::testing::Test {
 protected:
  // FScratch is declared before FDir so that it is built first: FDir's initializer reads its path.
  TempDirectory FScratch;
  const std::filesystem::path FDir{FScratch.Path()};
};

// Reads the whole file as raw bytes. A file that does not exist yet gives an empty string.
std::string FileContents(const std::filesystem::path& Path) {
  std::ifstream file(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Uses lstat so the link itself is examined, even when it dangles; stat would follow the link to
// its target.
bool IsSymlink(const std::filesystem::path& Path) {
  struct stat status {};
  return lstat(Path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

TEST_F(CounterSim, SendsCountReadingsThatVaryThenExits) {
  // The simulator's first line on stdout is the path of its pseudo-terminal.
  ChildProcess sim = StartSimulator({"--rate", "50", "--seed", "7", "--count", "60"});
  Port port(sim.ReadLine(kTimeout));
  const std::vector<std::string> readings = SplitReadings(port.ReadReadings(60));
  ASSERT_EQ(readings.size(), 60u);
  std::set<std::string> values;
  std::set<size_t> lengths;
  for (const std::string& reading : readings) {
    values.insert(reading);
    lengths.insert(reading.size());
    const long value = std::stol(reading);
    EXPECT_TRUE(std::labs(value - 7030000) <= 100 || std::labs(value - 703000) <= 10) << reading;
  }
  // With seed 7, at least 5 distinct values out of 60 shows that the readings vary.
  EXPECT_GE(values.size(), 5u);
  EXPECT_EQ(lengths, (std::set<size_t>{6, 7}));
  EXPECT_EQ(sim.WaitForExit(kTimeout), 0);
  // After the simulator exits its end of the terminal is closed, so the read returns at once with
  // nothing instead of waiting out the timeout.
  EXPECT_EQ(port.ReadReadings(1), "") << "nothing after the last reading";
}

TEST_F(CounterSim, FrequencyOptionSetsTheReadings) {
  // The same options are also accepted in the --name=value form.
  ChildProcess sim = StartSimulator({"--frequency=14060000", "--rate=20", "--count=20"});
  Port port(sim.ReadLine(kTimeout));
  for (const std::string& reading : SplitReadings(port.ReadReadings(20))) {
    const long value = std::stol(reading);
    EXPECT_TRUE(std::labs(value - 14060000) <= 100 || std::labs(value - 1406000) <= 10) << reading;
  }
  EXPECT_EQ(sim.WaitForExit(kTimeout), 0);
}

TEST_F(CounterSim, RecordsEachReceivedByteInOrder) {
  const auto record = FDir / "record.txt";
  std::ofstream(record) << "65\n";  // from an earlier run: appended to, not replaced
  // Slow enough that no reading is sent during the test.
  ChildProcess sim = StartSimulator({"--rate", "0.01", "--record", record.string()});
  Port port(sim.ReadLine(kTimeout));
  // Covers letters and digits, CR, NUL, the XON and XOFF bytes 17 and 19, DEL and bytes above 127.
  // Raw mode passes all of them with no flow control or translation.
  const unsigned char bytes[] = {'F', '1', '2', '\r', 'a', 0, 17, 19, 127, 128, 255};
  std::string expected = "65\n";
  for (unsigned char byte : bytes) {
    port.WriteByte(byte);
    // The record holds each byte as its decimal value on a line of its own, appended after the
    // line left from the earlier run.
    expected += std::to_string(byte) + "\n";
  }
  const auto deadline = Clock::now() + kTimeout;
  // The simulator writes the record on its own schedule, so the test polls until the file is at
  // least as long as expected or the deadline passes, then compares the whole file.
  while (FileContents(record).size() < expected.size() && Clock::now() < deadline) {
    Pause();
  }
  EXPECT_EQ(FileContents(record), expected);
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.WaitForExit(kTimeout), 0);
}

TEST_F(CounterSim, AnswersAQuestionMarkWithTheCurrentCode) {
  // Slow enough that no reading comes between the keys and their answer.
  ChildProcess sim = StartSimulator({"--rate", "0.01"});
  Port port(sim.ReadLine(kTimeout));
  // All cases run in order against one simulator, so each starts with the code the previous case
  // left. A typed line other than "?" becomes the current code, an empty line leaves it unchanged,
  // and "?" ended by CR or LF is answered with the code followed by CR LF.
  const struct {
    std::string Typed;
    std::string Answer;
  } cases[] = {
      {"?\r", "D0P090010\r\n"},
      {"SA\r?\r", "SA\r\n"},
      {"D4M004550\r\r?\n", "D4M004550\r\n"},
      {"?\r?\r", "D4M004550\r\nD4M004550\r\n"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Typed);
    for (const char key : testCase.Typed) {
      port.WriteByte(static_cast<unsigned char>(key));
    }
    // Waits for as many lines as the expected answer holds.
    EXPECT_EQ(port.ReadReadings(std::count(testCase.Answer.begin(), testCase.Answer.end(), '\n')),
              testCase.Answer);
  }
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.WaitForExit(kTimeout), 0);
}

TEST_F(CounterSim, AnswersBetweenReadingsWhichStillCountAlone) {
  ChildProcess sim = StartSimulator({"--rate", "100", "--count", "40"});
  Port port(sim.ReadLine(kTimeout));
  // Two readings arrive first, so the simulator is already sending when the question is typed.
  std::string text = port.ReadReadings(2);
  port.WriteByte('?');
  port.WriteByte('\r');
  // The answer is a line of its own: 41 lines in all.
  text += port.ReadReadings(41 - std::count(text.begin(), text.end(), '\n'));
  const size_t answer = text.find("D0P090010\r\n");
  ASSERT_NE(answer, std::string::npos) << text;
  // The answer starts right after a complete reading's CR LF, never in the middle of a reading.
  EXPECT_TRUE(text.substr(0, answer).ends_with("\r\n")) << text;
  // 11 is the answer's nine characters plus CR LF.
  text.erase(answer, 11);
  // With the answer removed, exactly 40 well-formed readings remain, so the answer neither
  // replaced nor split any of them.
  EXPECT_EQ(SplitReadings(text).size(), 40u);
  EXPECT_EQ(sim.WaitForExit(kTimeout), 0);
}

TEST_F(CounterSim, ServesTheNextListenerAfterThePortIsClosed) {
  ChildProcess sim = StartSimulator({"--rate", "20"});
  const std::string path = sim.ReadLine(kTimeout);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // The port is destroyed at the end of each round, which closes the descriptor before the next
    // round opens the same path again.
    Port port(path);
    EXPECT_EQ(SplitReadings(port.ReadReadings(2)).size(), 2u);
  }
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.WaitForExit(kTimeout), 0);
}

TEST_F(CounterSim, EndsWithExitZeroOnSigtermOrSigint) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    ChildProcess sim = StartSimulator({});
    // Waiting for the path line makes the signal arrive after start-up rather than during it.
    EXPECT_FALSE(sim.ReadLine(kTimeout).empty());
    sim.Signal(signal_number);
    EXPECT_EQ(sim.WaitForExit(kTimeout), 0);
    // Ending on a signal writes nothing to stderr.
    EXPECT_EQ(sim.RestOfErrors(kTimeout), "");
  }
}

TEST_F(CounterSim, LinkLeadsToThePortAndIsRemovedAtExit) {
  const auto link = FDir / "ttyCounter";
  // A dangling link, as a killed run leaves behind, is replaced.
  std::filesystem::create_symlink(FDir / "gone", link);
  ChildProcess sim = StartSimulator({"--link", link.string(), "--rate", "20"});
  // With --link, the line printed is the link's path rather than the terminal's.
  ASSERT_EQ(sim.ReadLine(kTimeout), link.string());
  ASSERT_TRUE(IsSymlink(link));
  EXPECT_TRUE(std::filesystem::read_symlink(link).string().starts_with("/dev/pts/"));
  {
    Port port(link.string());
    EXPECT_EQ(SplitReadings(port.ReadReadings(1)).size(), 1u);
  }
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.WaitForExit(kTimeout), 0);
  // The simulator removes its link when it exits.
  EXPECT_FALSE(IsSymlink(link));
}

TEST_F(CounterSim, FailsWithExitOneWhenItCannotDoItsJob) {
  const auto file = FDir / "file";
  const auto link_to_file = FDir / "link-to-file";
  std::ofstream(file) << "keep";
  std::filesystem::create_symlink(file, link_to_file);
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Each case must exit with 1 and print nothing on stdout. The regular file and the link to it
  // must survive untouched, which is checked after the loop.
  const Case cases[] = {
      {{"--link", file.string()}, "is not a symbolic link; not replacing it"},
      {{"--link", link_to_file.string()}, "not to a pseudo-terminal; not replacing it"},
      {{"--link", (FDir / "no-such-dir" / "tty").string()}, "cannot create the link"},
      {{"--record", (FDir / "no-such-dir" / "record").string()}, "cannot open the record file"},
  };
  for (const Case& test : cases) {
    // The second argument is the path, which tells the cases apart.
    SCOPED_TRACE(test.arguments[1]);
    ChildProcess sim = StartSimulator(test.arguments);
    EXPECT_EQ(sim.WaitForExit(kTimeout), 1);
    EXPECT_EQ(sim.RestOfOutput(kTimeout), "");
    EXPECT_NE(sim.RestOfErrors(kTimeout).find(test.message), std::string::npos);
  }
  EXPECT_EQ(FileContents(file), "keep");
  EXPECT_EQ(std::filesystem::read_symlink(link_to_file), file);
}

TEST_F(CounterSim, RejectsBadOptionsWithExitTwoAndTheUsage) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Bad values, a missing value, an empty path, an unknown option and a stray argument all exit
  // with 2, write the message after "counter-sim: " together with the usage on stderr, and print
  // nothing on stdout.
  const Case cases[] = {
      {{"--rate", "0"}, "invalid value '0' for --rate"},
      {{"--rate", "5000"}, "invalid value '5000' for --rate"},
      {{"--rate", "nan"}, "invalid value 'nan' for --rate"},
      {{"--rate", "2Hz"}, "invalid value '2Hz' for --rate"},
      {{"--frequency", "-7030000"}, "invalid value '-7030000' for --frequency"},
      {{"--frequency", "7030000.5"}, "invalid value '7030000.5' for --frequency"},
      {{"--frequency", "0"}, "invalid value '0' for --frequency"},
      {{"--count", "-1"}, "invalid value '-1' for --count"},
      {{"--seed", "4294967296"}, "invalid value '4294967296' for --seed"},
      {{"--rate"}, "option --rate needs a value"},
      {{"--link", ""}, "--link needs a non-empty path"},
      {{"--record="}, "--record needs a non-empty path"},
      {{"--speed", "2"}, "unknown option '--speed'"},
      {{"/dev/pts/0"}, "unexpected argument '/dev/pts/0'"},
  };
  for (const Case& test : cases) {
    // The first argument names the option under test.
    SCOPED_TRACE(test.arguments[0]);
    ChildProcess sim = StartSimulator(test.arguments);
    EXPECT_EQ(sim.WaitForExit(kTimeout), 2);
    EXPECT_EQ(sim.RestOfOutput(kTimeout), "");
    const std::string error = sim.RestOfErrors(kTimeout);
    EXPECT_NE(error.find("counter-sim: " + test.message), std::string::npos) << error;
    EXPECT_NE(error.find("Usage: counter-sim"), std::string::npos) << error;
  }
}

TEST_F(CounterSim, HelpDescribesTheReadingsAndExitsZero) {
  ChildProcess sim = StartSimulator({"--help"});
  EXPECT_EQ(sim.WaitForExit(kTimeout), 0);
  const std::string usage = sim.RestOfOutput(kTimeout);
  EXPECT_TRUE(usage.starts_with("Usage: counter-sim")) << usage;
  // The usage must state that readings end with CR LF, given as the bytes 13 and 10.
  EXPECT_NE(usage.find("CR LF (bytes 13 10)"), std::string::npos) << usage;
}

}  // namespace
