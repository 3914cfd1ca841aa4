// counter-sim: stands in for the frequency counter on a pseudo-terminal, so the panel has a
// device to talk to without the hardware.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "PtyPair.h"
#include "reading_generator.h"

namespace {

// Printed to standard output by --help, and to standard error after any usage error, which then
// exits with status 2.
constexpr const char* kUsage = R"(Usage: counter-sim [OPTION]...
Stands in for the frequency counter on a pseudo-terminal. Prints the path of the port to open
as the first line of standard output, sends readings to whoever has that port open, and
records the bytes it receives. Runs until SIGTERM or SIGINT, or until --count readings are sent.

Options:
  --link PATH       also make PATH a symbolic link to the port; removed at exit. An existing
                    symbolic link is replaced only if it is dangling or points to a
                    pseudo-terminal; anything else at PATH is left alone and is an error.
  --rate HZ         readings per second, 0.001 to 1000, fractions allowed (default 2)
  --frequency HZ    nominal frequency in whole hertz, 1 to 999999999 (default 7030000)
  --count N         stop after N readings have been sent (default 0: never stop)
  --record FILE     append each received byte to FILE as its decimal value on a line of
                    its own, written as soon as the byte arrives
  --seed N          seed for the variation, 0 to 4294967295, to repeat a run (default: random)
  --help            show this text and exit

Readings: the frequency in whole hertz as ASCII decimal digits without sign or leading
zeros, followed by CR LF (bytes 13 10), e.g. "7030012" CR LF. The last digits jitter by up to
20 Hz around the nominal frequency. About one reading in eight is taken with a tenth of the
gate time and shows tens of hertz, one digit shorter, e.g. "703001" CR LF. Near a power of
ten the jitter also changes the number of digits (9999987, 10000012).

Programming: the bytes received up to a CR (or LF) are a code, as the counter's programming
input takes them. The code "?" asks for the current code, which is sent back as a line of its
own, e.g. "D0P090010" CR LF, between two readings; any other code becomes the current one.
The current code at start is D0P090010.

Readings are sent only while the port is open; none are queued for a later opener. Open the
port raw (no echo), or its echo comes back and is recorded as received bytes.

Exit status: 0 after SIGTERM, SIGINT or --count readings; 1 on a failure; 2 on bad options.
)";

// Defaults hold for any option not given. An empty path means no link or no record file, a count
// of 0 never stops, and an empty seed makes the Simulator draw one from std::random_device.
struct Options {
  bool help = false;
  std::string link_path;
  double rate_hz = 2;
  std::uint32_t frequency_hz = 7030000;
  std::uint64_t count = 0;
  std::string record_path;
  std::optional<std::uint32_t> seed;
};

// Kept apart from other runtime errors so that main can tell bad options (status 2, with the usage
// text) from failures while running (status 1).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads errno when called, so it must come straight after the failing call, before anything else
// can change errno.
std::system_error SystemError(const std::string& What) {
  return std::system_error(errno, std::generic_category(), What);
}

// The whole text must be consumed: "12x" stops before the x and is rejected, and so are leading
// spaces or '+', and a minus sign for the unsigned types. Min and Max are both allowed, so "--rate
// 0.0005" fails while "--rate 0.001" passes.
template <typename Number>
Number ParseNumber(std::string_view Option, std::string_view Text, Number Min, Number Max) {
  Number value{};
  const char* end = Text.data() + Text.size();
  const auto [stop, error] = std::from_chars(Text.data(), end, value);
  bool valid = error == std::errc() && stop == end && value >= Min && value <= Max;
  if constexpr (std::is_floating_point_v<Number>) {
    valid = valid && std::isfinite(value);
  }
  if (!valid) {
    std::ostringstream message;
    message << "invalid value '" << Text << "' for " << Option << ": expected a number from " << Min
            << " to " << Max;
    throw UsageError(message.str());
  }
  return value;
}

// "--link=" reaches here with an empty value and is rejected; nothing else about the path is
// checked until it is used.
std::string ParsePath(std::string_view Option, std::string_view Text) {
  if (Text.empty()) {
    throw UsageError(std::string(Option) + " needs a non-empty path");
  }
  return std::string(Text);
}

// Takes both "--name=value" and "--name value". A later repeat of an option overrides an earlier
// one. --help only sets a flag, so the rest of the line is still parsed and its errors still
// reported.
Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      continue;
    }
    if (!argument.starts_with("--")) {
      throw UsageError("unexpected argument '" + std::string(argument) + "'");
    }
    std::string_view name = argument;
    std::optional<std::string_view> value;
    // The split is at the first '=', so the value itself may contain '='.
    if (const auto equals = argument.find('='); equals != std::string_view::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    if (name != "--link" && name != "--rate" && name != "--frequency" && name != "--count" &&
        name != "--record" && name != "--seed") {
      throw UsageError("unknown option '" + std::string(name) + "'");
    }
    // The next argument is taken as the value even if it starts with "--", so "--link --rate"
    // makes "--rate" the link path.
    if (!value) {
      if (i + 1 >= argc) {
        throw UsageError("option " + std::string(name) + " needs a value");
      }
      value = argv[++i];
    }
    if (name == "--link") {
      options.link_path = ParsePath(name, *value);
    } else if (name == "--rate") {
      options.rate_hz = ParseNumber(name, *value, 0.001, 1000.0);
    } else if (name == "--frequency") {
      options.frequency_hz = ParseNumber<std::uint32_t>(name, *value, 1, 999999999);
    } else if (name == "--count") {
      options.count = ParseNumber<std::uint64_t>(name, *value, 0, UINT64_MAX);
    } else if (name == "--record") {
      options.record_path = ParsePath(name, *value);
    } else {
      options.seed = ParseNumber<std::uint32_t>(name, *value, 0, UINT32_MAX);
    }
  }
  return options;
}

// Owns one descriptor and closes it on destruction. Declaring the move operations also deletes
// copying. Move assignment swaps, so in record = FileDescriptor(open(...)) the old -1 goes to the
// temporary, and any earlier descriptor is closed when the temporary dies.
class FileDescriptor {
 public:
  explicit FileDescriptor(int Fd = -1) : FFd(Fd) {}
  FileDescriptor(FileDescriptor&& Other) noexcept : FFd(std::exchange(Other.FFd, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& Other) noexcept {
    std::swap(FFd, Other.FFd);
    return *this;
  }
  ~FileDescriptor() {
    if (FFd >= 0) {
      close(FFd);
    }
  }
  int Get() const { return FFd; }

 private:
  int FFd;
};

// A nonblocking write end keeps the signal handler from ever blocking on a full pipe. The read end
// is only polled.
void SetFlags(int Fd) {
  if (fcntl(Fd, F_SETFD, FD_CLOEXEC) != 0 ||
      fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) | O_NONBLOCK) != 0) {
    throw SystemError("fcntl");
  }
}

// The write end is written from the signal handler, so the main loop can sleep in poll.
int StopPipeWriteEnd = -1;

// Does nothing but write(), which may be called from a signal handler, and restores errno for the
// code it interrupted. A failed write on a full pipe does no harm, because the bytes already there
// still wake poll.
void RequestStop(int) {
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t ignored = write(StopPipeWriteEnd, &byte, 1);
  errno = saved;
}

// A self-pipe: each SIGTERM or SIGINT puts a byte in the pipe, and Simulator::Wait polls the read
// end to notice it.
class StopPipe {
 public:
  StopPipe() {
    int ends[2];
    if (pipe(ends) != 0) {
      throw SystemError("pipe");
    }
    // The ends are handed to members before SetFlags can throw, so a failure there still closes
    // both through the members' destructors.
    FReadEnd = FileDescriptor(ends[0]);
    FWriteEnd = FileDescriptor(ends[1]);
    SetFlags(ends[0]);
    SetFlags(ends[1]);
    // Set before the handlers are installed, so the handler never runs with -1.
    StopPipeWriteEnd = ends[1];
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART, so a signal makes poll, read and write return EINTR, which the Simulator
    // treats as a reason to go round again.
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    sigprocmask(SIG_UNBLOCK, &stop_signals, nullptr);  // a parent may have left them blocked
    // A reader of our stdout or record file going away must end in an error message, not a kill.
    signal(SIGPIPE, SIG_IGN);
  }
  int ReadEnd() const { return FReadEnd.Get(); }

 private:
  FileDescriptor FReadEnd;
  FileDescriptor FWriteEnd;
};

// Until the slave has been opened once, the master looks connected and would queue readings
// for the first opener; after one open and close it reports a hang-up while nobody listens.
void OpenOnce(const std::string& SlavePath) {
  // O_NONBLOCK keeps the open from waiting, and O_NOCTTY keeps the pseudo-terminal from becoming
  // this process's controlling terminal.
  const int slave = open(SlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) {
    throw SystemError("cannot open " + SlavePath);
  }
  close(slave);
}

bool StartsWith(const std::string& Text, std::string_view Prefix) {
  return std::string_view(Text).starts_with(Prefix);
}

// Returns nullopt when Path does not exist or is not a symbolic link. readlink does not add a
// terminator, so the length it returns sets the size.
std::optional<std::string> ReadLink(const std::string& Path) {
  std::string target(4096, '\0');
  const ssize_t length = readlink(Path.c_str(), target.data(), target.size());
  if (length < 0) {
    return std::nullopt;
  }
  target.resize(static_cast<size_t>(length));
  return target;
}

// A symbolic link to the port, for a port name that stays the same from run to run.
class PortLink {
 public:
  // ENOENT from lstat means nothing is at the path yet. Any other lstat error stops the run, and
  // an existing entry goes through RemoveEarlierLink first.
  PortLink(std::string Path, std::string Target)
      : FPath(std::move(Path)), FTarget(std::move(Target)) {
    struct stat status {};
    if (lstat(FPath.c_str(), &status) == 0) {
      RemoveEarlierLink(status);
    } else if (errno != ENOENT) {
      throw SystemError("--link " + FPath);
    }
    if (symlink(FTarget.c_str(), FPath.c_str()) != 0) {
      throw SystemError("cannot create the link " + FPath);
    }
  }
  PortLink(const PortLink&) = delete;
  PortLink& operator=(const PortLink&) = delete;
  // An optional that holds nothing never equals FTarget, so a link that is already gone is left
  // alone.
  ~PortLink() {
    // Someone may have pointed the name elsewhere meanwhile; that link is not ours to remove.
    if (ReadLink(FPath) == FTarget) {
      unlink(FPath.c_str());
    }
  }

 private:
  // Only a link left by an earlier run is replaced: dangling, or to a pseudo-terminal.
  void RemoveEarlierLink(const struct stat& Status) {
    // stat follows the link, so ENOENT means its target is gone. A link to a /dev/pts/ entry that
    // still exists is replaced as well.
    if (!S_ISLNK(Status.st_mode)) {
      throw std::runtime_error(FPath + " exists and is not a symbolic link; not replacing it");
    }
    // If the link cannot be read, the empty target never matches /dev/pts/, so only a dangling
    // link can still be removed.
    const std::string target = ReadLink(FPath).value_or("");
    struct stat target_status {};
    const bool dangling = stat(FPath.c_str(), &target_status) != 0 && errno == ENOENT;
    if (!dangling && !StartsWith(target, "/dev/pts/")) {
      throw std::runtime_error(FPath + " is a symbolic link to " + target +
                               ", not to a pseudo-terminal; not replacing it");
    }
    // ENOENT is tolerated in case the old link vanished between the checks and the unlink.
    if (unlink(FPath.c_str()) != 0 && errno != ENOENT) {
      throw SystemError("cannot remove the old link " + FPath);
    }
  }

  std::string FPath;
  std::string FTarget;
};

// Runs in one of three states. With no FListenerSince it probes for someone with the port open.
// With a listener it sends readings and answers. After --count readings FLingerUntil is set, and
// it waits out kLinger before returning. At most one message is in FPending at a time, so a
// reading and an answer never interleave.
class Simulator {
 public:
  // The period is the reciprocal of the rate: 2 Hz gives 0.5 s and 1000 Hz gives 1 ms.
  Simulator(const Options& Settings, int Master, int Stop, int Record)
      : FMaster(Master),
        FStop(Stop),
        FRecord(Record),
        FCount(Settings.count),
        FPeriod(std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / Settings.rate_hz))),
        FGenerator(Settings.frequency_hz, Settings.seed ? *Settings.seed : std::random_device{}()) {
  }

  // The first reading comes no sooner than one period after start. Each round probes, checks
  // whether lingering is over, queues and writes, then sleeps in Wait until the next thing to do.
  void Run() {
    FNextDue = Clock::now() + FPeriod;
    while (!FStopRequested) {
      const auto now = Clock::now();
      if (!FListenerSince) {
        ProbeListener(now);
      }
      // Lingering ends early if the listener leaves, since nobody is left to read what is still
      // buffered.
      if (FLingerUntil && (!FListenerSince || now >= *FLingerUntil)) {
        return;
      }
      if (FListenerSince && !FLingerUntil) {
        QueueAnswerOrReadingIfDue(now);
        WritePending(now);
      }
      Wait(Clock::now());
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  // How often to look for a listener while the master reports a hang-up, which poll cannot
  // wait out.
  static constexpr auto kProbeInterval = std::chrono::milliseconds(100);
  // Time for a new listener to set its port raw; a reading sent before that is echoed back.
  static constexpr auto kSettleTime = std::chrono::milliseconds(100);
  // After the last reading: the hang-up at exit discards what the listener has not read yet.
  static constexpr auto kLinger = std::chrono::seconds(1);

  // Polls with no timeout. While the master reports a hang-up, Wait leaves it out of its poll set,
  // so this is how a new opener is noticed, once every kProbeInterval.
  void ProbeListener(Clock::time_point Now) {
    pollfd master{FMaster, POLLIN, 0};
    if (poll(&master, 1, 0) < 0) {
      return;  // interrupted; the next round probes again
    }
    if (master.revents & POLLIN) {
      Receive();  // bytes the last listener wrote before it closed
    }
    if (!(master.revents & POLLHUP)) {
      FListenerSince = Now;
    }
  }

  // Answers go before the next reading but only once FPending is empty, so a half-written reading
  // is finished first. Example at 2 Hz with FNextDue at 0.5 s and a listener from 3.0 s: the
  // settle time holds the reading until 3.1 s, and FNextDue then becomes 1.0 s, which is in the
  // past, so it is reset to 3.6 s.
  void QueueAnswerOrReadingIfDue(Clock::time_point Now) {
    if (!FPending.empty()) {
      return;
    }
    if (!FAnswer.empty()) {
      FPending = std::exchange(FAnswer, {});
      FPendingIsReading = false;
      return;
    }
    if (Now < FNextDue || Now < *FListenerSince + kSettleTime) {
      return;
    }
    FPending = FGenerator.Next();
    FPendingIsReading = true;
    FNextDue += FPeriod;
    if (FNextDue <= Now) {
      FNextDue = Now + FPeriod;  // no burst to catch up after nobody listened
    }
  }

  // A partial write leaves the rest in FPending for the next round. A reading counts towards
  // --count only once it has been written whole.
  void WritePending(Clock::time_point Now) {
    if (FPending.empty()) {
      return;
    }
    while (!FPending.empty()) {
      const ssize_t written = write(FMaster, FPending.data(), FPending.size());
      if (written > 0) {
        FPending.erase(0, static_cast<size_t>(written));
      } else if (written == 0 || errno == EAGAIN || errno == EINTR) {
        return;  // the listener is not reading; poll waits until there is room
      } else if (errno == EIO) {
        ListenerGone();
        return;
      } else {
        throw SystemError("writing to the pseudo-terminal");
      }
    }
    if (!FPendingIsReading) {
      return;
    }
    ++FSent;
    if (FCount != 0 && FSent >= FCount) {
      FLingerUntil = Now + kLinger;
    }
  }

  // POLLOUT is asked for only while something is pending; otherwise a writable master would wake
  // poll at once, round after round. The master is left out while there is no listener, because
  // its hang-up would also end every poll at once.
  void Wait(Clock::time_point Now) {
    const short events = FPending.empty() ? POLLIN : POLLIN | POLLOUT;
    pollfd fds[2] = {{FStop, POLLIN, 0}, {FMaster, events, 0}};
    const nfds_t count = FListenerSince ? 2 : 1;
    if (poll(fds, count, TimeoutMs(Now)) < 0) {
      if (errno == EINTR) {
        return;
      }
      throw SystemError("poll");
    }
    if (fds[0].revents != 0) {
      FStopRequested = true;
    }
    // Bytes still buffered are read before a hang-up is handled, so a listener's last code is
    // recorded. Receive may already have called ListenerGone, and a second call changes nothing.
    if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      Receive();
      if (fds[1].revents & (POLLHUP | POLLERR)) {
        ListenerGone();
      }
    }
  }

  // Waits with no timeout while a message is pending, since only room to write, input, or a stop
  // can change anything then. Example: a deadline 0.3 ms away gives 1 ms, not 0. A deadline
  // already past gives 0.
  int TimeoutMs(Clock::time_point Now) const {
    if (!FListenerSince) {
      return static_cast<int>(kProbeInterval.count());
    }
    if (!FPending.empty()) {
      return -1;
    }
    const auto until =
        FLingerUntil ? *FLingerUntil : std::max(FNextDue, *FListenerSince + kSettleTime);
    // Rounded up: waking a fraction early would only come back with a timeout of zero.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Now);
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  }

  // Reads until EAGAIN so that the whole buffer is drained on each wake-up. Each byte is recorded
  // before it is parsed as part of a code.
  void Receive() {
    unsigned char buffer[256];
    for (;;) {
      const ssize_t length = read(FMaster, buffer, sizeof buffer);
      if (length > 0) {
        std::for_each(buffer, buffer + length, [this](unsigned char byte) {
          Record(byte);
          TakeCodeByte(byte);
        });
      } else if (length < 0 && errno == EINTR) {
        continue;
      } else if (length < 0 && errno == EAGAIN) {
        return;
      } else if (length == 0 || errno == EIO) {
        ListenerGone();  // EIO: the listener closed the port
        return;
      } else {
        throw SystemError("reading from the pseudo-terminal");
      }
    }
  }

  // One unbuffered write per byte, so a reader of the file sees each byte as it arrives. Byte 13
  // becomes the line "13". The loop finishes partial writes.
  void Record(unsigned char Byte) {
    if (FRecord < 0) {
      return;
    }
    const std::string line = std::to_string(Byte) + "\n";
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t written = write(FRecord, line.data() + done, line.size() - done);
      if (written > 0) {
        done += static_cast<size_t>(written);
      } else if (errno != EINTR) {
        throw SystemError("writing the record file");
      }
    }
  }

  // With CR LF, the CR ends the code and the LF then finds FTypedCode empty and does nothing, so
  // no empty code is taken. "D1" CR LF makes "D1" current. Each "?" adds one more answer.
  void TakeCodeByte(unsigned char Byte) {
    if (Byte != '\r' && Byte != '\n') {
      FTypedCode += static_cast<char>(Byte);
    } else if (FTypedCode == "?") {
      FAnswer += FCurrentCode + "\r\n";
      FTypedCode.clear();
    } else if (!FTypedCode.empty()) {
      FCurrentCode = std::exchange(FTypedCode, {});
    }
  }

  // Drops a partly sent message, queued answers and a partly typed code, but keeps the current
  // code and FNextDue. If lingering has started, Run returns on its next round.
  void ListenerGone() {
    FListenerSince.reset();
    FPending.clear();
    FAnswer.clear();
    FTypedCode.clear();
  }

  // Not owned: the pseudo-terminal, stop pipe and record file belong to objects in Run that
  // outlive the Simulator. FRecord is -1 when nothing is recorded.
  const int FMaster;
  const int FStop;
  const int FRecord;
  const std::uint64_t FCount;
  const Clock::duration FPeriod;
  ReadingGenerator FGenerator;
  std::optional<Clock::time_point> FListenerSince;
  std::optional<Clock::time_point> FLingerUntil;
  Clock::time_point FNextDue;
  std::string FPending;
  // Only readings count towards --count.
  bool FPendingIsReading = false;
  std::string FTypedCode;
  std::string FCurrentCode = "D0P090010";
  // The answers to "?", sent once the reading on its way is whole.
  std::string FAnswer;
  std::uint64_t FSent = 0;
  bool FStopRequested = false;
};

// The slave is opened once and the link is made before the path is printed. Whoever reads the path
// can then open it at once and gets only readings sent while it is open. Locals are destroyed in
// reverse order, so the link is removed before the pseudo-terminal goes.
void Run(const Options& Settings) {
  const StopPipe stop;
  FileDescriptor record;
  if (!Settings.record_path.empty()) {
    record = FileDescriptor(
        open(Settings.record_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (record.Get() < 0) {
      throw SystemError("cannot open the record file " + Settings.record_path);
    }
  }
  PtyPair pty;
  OpenOnce(pty.SlavePath());
  std::optional<PortLink> link;
  if (!Settings.link_path.empty()) {
    link.emplace(Settings.link_path, pty.SlavePath());
  }
  const std::string& port = Settings.link_path.empty() ? pty.SlavePath() : Settings.link_path;
  // Flushed at once, because standard output is fully buffered when it is a pipe, and a parent
  // waiting for this line would otherwise hang.
  if (std::printf("%s\n", port.c_str()) < 0 || std::fflush(stdout) != 0) {
    throw SystemError("writing to standard output");
  }
  Simulator(Settings, pty.MasterFd(), stop.ReadEnd(), record.Get()).Run();
}

}  // namespace

// --help is acted on only after the whole command line has parsed, so a bad option still exits
// with 2 even when --help is present.
int main(int argc, char** argv) {
  Options options;
  try {
    options = ParseOptions(argc, argv);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "counter-sim: %s\n\n%s", error.what(), kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  try {
    Run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "counter-sim: %s\n", error.what());
    return 1;
  }
  return 0;
}
