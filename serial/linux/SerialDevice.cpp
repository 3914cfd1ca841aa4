// The serial device on Linux: termios2 (any baud rate); for exclusive use, besides flock and
// TIOCEXCL, a UUCP lock file and a look at which processes have the device open; epoll for the
// device wait, with the device as a one-shot entry that the main thread re-arms.
#include <asm/termbits.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "linux/SerialDevice.h"

namespace {

// Drivers cannot wake a wait when a modem line changes, so while the lines are watched they are
// sampled this often. Line errors need no sampling: each comes with received bytes.
constexpr std::chrono::milliseconds kLineSampleInterval{100};

// What each entry of the reader's epoll set is.
enum TWaitEntry : uint32_t { kStopEntry, kDeviceEntry, kWakeEntry, kWritableEntry };

tcflag_t DataBitsFlag(uint8_t ByteSize) {
  switch (ByteSize) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

// Zero when this process may have the open terminal Fd to itself, else the error to report.
int FlockError(int Fd) {
  if (!isatty(Fd)) {
    return ENOTTY;
  }
  // TIOCEXCL set by another holder does not stop root from opening; we still keep out.
  int exclusive = 0;
  if (ioctl(Fd, TIOCGEXCL, &exclusive) == 0 && exclusive) {
    return EBUSY;
  }
  if (flock(Fd, LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? EBUSY : errno;
  }
  return 0;
}

// Opens Name for reading and writing with its flock taken, unless something holds it; returns
// the descriptor, or -1 with Error saying why. A port found held is not even opened: an open
// raises DTR and RTS, which the holder may keep low.
int OpenUnheld(const std::string& Name, const TLinuxSystem& System, int& Error) {
  Error = HolderError(Name, System.LockDirectories, HoldersIn(System.ProcRoot));
  if (Error != 0) {
    return -1;
  }
  const int fd = open(Name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Error = errno;
    return -1;
  }
  Error = FlockError(fd);
  if (Error != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class TPosixSerialDevice final : public TSerialDevice {
 public:
  explicit TPosixSerialDevice(TLinuxSystem System) : FSystem(std::move(System)) {}
  ~TPosixSerialDevice() override { Close(); }

  bool Open(const std::string& Name) override {
    Close();
    const int fd = OpenUnheld(Name, FSystem, FOpenError);
    if (fd < 0) {
      return false;
    }
    FOpenError = FLockFile.Take(Name, FSystem.LockDirectories);
    if (FOpenError != 0) {
      close(fd);
      return false;
    }
    ioctl(fd, TIOCEXCL);
    FFd = fd;
    FGone = false;
    FHasModemLines = ioctl(FFd, TIOCMGET, &FLinesSeen) == 0;
    FHasCounters = ioctl(FFd, TIOCGICOUNT, &FCountsSeen) == 0;
    FCountsCleared = FLineCountsSeen = FCountsSeen;
    // "Writable" has an entry of its own, on a second descriptor of the device, so that the
    // reader can watch it while the device's entry is the main thread's to re-arm. Both are had
    // here, so that running short of descriptors fails the open with its reason.
    FEpoll = epoll_create1(EPOLL_CLOEXEC);
    FWritableFd = FEpoll < 0 ? -1 : fcntl(FFd, F_DUPFD_CLOEXEC, 0);
    if (FWritableFd < 0) {
      FOpenError = errno;
      Close();
      return false;
    }
    FWaitSetReady = false;
    FDeviceArmedOnce = false;
    FWatchingWritable = false;
    return true;
  }

  int OpenError() const override { return FOpenError; }
  bool IsOpen() const override { return FFd >= 0; }

  void Close() override {
    if (FFd < 0) {
      return;
    }
    for (const int fd : {FEpoll, FWritableFd}) {
      if (fd >= 0) {
        close(fd);
      }
    }
    FEpoll = FWritableFd = -1;
    ioctl(FFd, TIOCNXCL);
    flock(FFd, LOCK_UN);
    close(FFd);
    FFd = -1;
    FLockFile.Release();
  }

  bool GetState(TDeviceControlBlock& State) override {
    termios2 settings{};
    if (ioctl(FFd, TCGETS2, &settings) != 0) {
      return false;
    }
    State.BaudRate = settings.c_ospeed;
    switch (settings.c_cflag & CSIZE) {
      case CS5:
        State.ByteSize = 5;
        break;
      case CS6:
        State.ByteSize = 6;
        break;
      case CS7:
        State.ByteSize = 7;
        break;
      default:
        State.ByteSize = 8;
    }
    const bool odd = settings.c_cflag & PARODD;
    if (!(settings.c_cflag & PARENB)) {
      State.Parity = ptNONE;
    } else if (settings.c_cflag & CMSPAR) {
      State.Parity = odd ? ptMARK : ptSPACE;
    } else {
      State.Parity = odd ? ptODD : ptEVEN;
    }
    State.StopBits = (settings.c_cflag & CSTOPB) ? snTWO : sbONE;
    State.Flags = FFlags;
    return true;
  }

  // Raw binary mode without flow control is the only mode offered: of the flag bits, only parity
  // checking is honoured. Like the Windows call, an invalid setting changes nothing.
  bool SetState(const TDeviceControlBlock& State) override {
    if (State.BaudRate == 0 || State.ByteSize < 5 || State.ByteSize > 8 || State.Parity > ptSPACE ||
        State.StopBits > snTWO) {
      return false;
    }
    termios2 settings{};
    if (ioctl(FFd, TCGETS2, &settings) != 0) {
      return false;
    }
    // A break would otherwise read as a NUL byte, which the counter never sent.
    settings.c_iflag = IGNBRK | ((State.Flags & ControlFlag::ParityCheck) ? INPCK : 0);
    settings.c_oflag = 0;
    settings.c_lflag = 0;
    settings.c_cflag = CLOCAL | CREAD | BOTHER | DataBitsFlag(State.ByteSize);
    switch (State.Parity) {
      case ptODD:
        settings.c_cflag |= PARENB | PARODD;
        break;
      case ptEVEN:
        settings.c_cflag |= PARENB;
        break;
      case ptMARK:
        settings.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
      case ptSPACE:
        settings.c_cflag |= PARENB | CMSPAR;
        break;
      default:
        break;
    }
    // POSIX has no 1.5 stop bits. CSTOPB gives 1.5 with 5 data bits on 16550-class UARTs and 2
    // otherwise, so both settings set it, with any number of data bits. Windows is stricter: it
    // refuses 1.5 stop bits with 6 to 8 data bits and 2 stop bits with 5.
    if (State.StopBits != sbONE) {
      settings.c_cflag |= CSTOPB;
    }
    settings.c_ispeed = settings.c_ospeed = State.BaudRate;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (ioctl(FFd, TCSETS2, &settings) != 0) {
      return false;
    }
    FFlags = State.Flags;
    return true;
  }

  // The tty layer sizes its own buffers.
  bool SetupQueues(uint32_t, uint32_t) override { return true; }

  bool SetEventMask(uint32_t Mask) override {
    FEventsWatched.store(Mask);
    return true;
  }

  bool PurgeQueues(uint32_t Flags) override {
    const bool input = Flags & (Purge::RxAbort | Purge::RxClear);
    const bool output = Flags & (Purge::TxAbort | Purge::TxClear);
    if (input) {
      FInputHead = FInputTail = 0;
    }
    if (!input && !output) {
      return true;
    }
    return ioctl(FFd, TCFLSH, input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH)) == 0;
  }

  bool Escape(TEscapeFunction Function) override {
    const int line = Function == TEscapeFunction::ClearDtr ? TIOCM_DTR : TIOCM_RTS;
    return ioctl(FFd, TIOCMBIC, &line) == 0;
  }

  void ArmWait() override {
    // A device that has gone away is not waited on again, so it cannot keep waking the reader.
    if (FGone) {
      return;
    }
    epoll_event entry{EPOLLIN | EPOLLONESHOT, {.u32 = kDeviceEntry}};
    epoll_ctl(FEpoll, FDeviceArmedOnce ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, FFd, &entry);
    FDeviceArmedOnce = true;
  }

  uint32_t ModemStatus() override {
    int lines = 0;
    if (!FHasModemLines || ioctl(FFd, TIOCMGET, &lines) != 0) {
      return 0;
    }
    return ModemLineBits(lines);
  }

  TWaitResult WaitForEvent(TEvent& Stop, TEvent& Wake, TWaitFor What) override {
    if (!FWaitSetReady) {
      Watch(Stop.Handle(), kStopEntry, EPOLL_CTL_ADD);
      Watch(Wake.Handle(), kWakeEntry, EPOLL_CTL_ADD);
      FWaitSetReady = true;
    }
    if (What.Writable != FWatchingWritable) {
      epoll_event entry{EPOLLOUT, {.u32 = kWritableEntry}};
      epoll_ctl(FEpoll, What.Writable ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, FWritableFd, &entry);
      FWatchingWritable = What.Writable;
    }
    int timeout = -1;
    if (What.ModemLines && (FHasModemLines || FHasCounters) && !FGone) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= FNextLineSample) {
        FNextLineSample = now + kLineSampleInterval;
        return TWaitResult::LinesDue;
      }
      timeout = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(FNextLineSample - now).count());
    }
    epoll_event ready[4];
    const int count = epoll_wait(FEpoll, ready, 4, timeout);
    if (count < 0 && errno != EINTR) {
      return TWaitResult::Failed;
    }
    if (count <= 0) {
      return TWaitResult::Other;
    }
    uint32_t seen = 0;
    for (int i = 0; i < count; ++i) {
      seen |= 1u << ready[i].data.u32;
      if (ready[i].data.u32 == kDeviceEntry) {
        FDeviceReady = ready[i].events;
      }
    }
    if (seen & (1u << kStopEntry)) {
      return TWaitResult::Stop;
    }
    if (seen & (1u << kDeviceEntry)) {
      return TWaitResult::DeviceEvent;
    }
    if (seen & (1u << kWritableEntry)) {
      return TWaitResult::Writable;
    }
    Wake.Reset();
    return TWaitResult::Other;
  }

  bool TakeEvent(uint32_t& EventMask) override { return TakeReady(FDeviceReady, EventMask); }

  // A non-blocking read tells what a wait would: the bytes, and the counts that come with them.
  // A hang-up is left to the armed wait, which reports it once.
  bool TakeEventNow(uint32_t& EventMask) override { return !FGone && TakeReady(0, EventMask); }

  bool SampleLines(TLineChange& Change) override {
    uint32_t events = 0;
    int lines = 0;
    if (FHasModemLines && ioctl(FFd, TIOCMGET, &lines) == 0) {
      const int changed = lines ^ FLinesSeen;
      events |= (changed & TIOCM_CTS) ? CommEvent::Cts : 0;
      events |= (changed & TIOCM_DSR) ? CommEvent::Dsr : 0;
      events |= (changed & TIOCM_CD) ? CommEvent::Rlsd : 0;
      events |= (changed & TIOCM_RI) ? CommEvent::Ring : 0;
      // Each bit is the opposite of the line now, as if the line had just changed to where it
      // is, so the component reports each changed line at its level now: a pulse the counters
      // caught (on, off, on within one sample) comes as "on", not as the "off" it passed through.
      Change.ModemStatus = ModemLineBits(~lines);
      FLinesSeen = lines;
    }
    serial_icounter_struct counts{};
    if (FHasCounters && ioctl(FFd, TIOCGICOUNT, &counts) == 0) {
      // The counters also catch a line that toggled between two samples.
      events |= ModemLineEvents(FLineCountsSeen, counts);
      FLineCountsSeen = counts;
    }
    Change.EventMask = events & FEventsWatched.load();
    return Change.EventMask != 0;
  }

  // The counts taken with the event being handled: no system call here.
  bool ClearError(uint32_t& Errors, uint32_t& InQueue) override {
    Errors = LineErrorsBetween(FCountsCleared, FCountsSeen, ParityChecked());
    FCountsCleared = FCountsSeen;
    InQueue = static_cast<uint32_t>(FInputTail - FInputHead);
    return true;
  }

  size_t Read(char* Buffer, size_t Count) override {
    const size_t n = std::min(Count, FInputTail - FInputHead);
    std::memcpy(Buffer, FInput.data() + FInputHead, n);
    FInputHead += n;
    return n;
  }

  ptrdiff_t Write(const char* Buffer, size_t Count) override {
    size_t done = 0;
    while (done < Count) {
      const ssize_t n = write(FFd, Buffer + done, Count - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        // A short write means the output buffer is full: asking again now only meets EAGAIN.
        if (done < Count) {
          break;
        }
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno != EAGAIN && done == 0) {
        return -1;
      } else {
        break;
      }
    }
    return static_cast<ptrdiff_t>(done);
  }

 private:
  bool ParityChecked() const { return FFlags & ControlFlag::ParityCheck; }

  // Ready is what the device's wait reported, 0 when taken without a wait.
  bool TakeReady(uint32_t Ready, uint32_t& EventMask) {
    uint32_t events = 0;
    if (Ready & (EPOLLHUP | EPOLLERR)) {
      // Reported once: the device is not armed again.
      FGone = true;
      events |= CommEvent::Err;
    }
    if (TakeInput() > 0) {
      events |= CommEvent::RxChar;
    }
    serial_icounter_struct counts{};
    if (!FGone && FHasCounters && ioctl(FFd, TIOCGICOUNT, &counts) == 0) {
      // An error comes with bytes: a framing or parity error with the byte it spoiled, an
      // overrun with the bytes after it.
      events |= ErrorEvents(FCountsSeen, counts, ParityChecked());
      FCountsSeen = counts;
    }
    EventMask = events & FEventsWatched.load();
    return EventMask != 0;
  }

  // Each event takes everything the kernel holds before it is handled: one event then carries
  // all it can, ClearError knows the count and Read needs no system call. Bytes not read yet are
  // kept. It reads on while a read filled the tty layer's whole line buffer, as
  // more may wait behind it; a read that returned less emptied it, and another would only meet
  // EAGAIN, often after waiting for the tty layer's worker. The buffer grows to what the line
  // delivers between two events, up to kInputLimit; what lies beyond waits in the kernel for the
  // next event. Returns the number of bytes it read: bytes left unread from an earlier event are
  // not news.
  size_t TakeInput() {
    const size_t unread = FInputTail - FInputHead;
    if (FInputHead == FInputTail) {
      FInputHead = FInputTail = 0;
    }
    for (;;) {
      if (FInputTail == FInput.size()) {
        if (FInputHead > 0) {
          FInputTail =
              std::copy(FInput.begin() + static_cast<ptrdiff_t>(FInputHead),
                        FInput.begin() + static_cast<ptrdiff_t>(FInputTail), FInput.begin()) -
              FInput.begin();
          FInputHead = 0;
        } else if (FInput.size() < kInputLimit) {
          FInput.resize(FInput.size() * 2);
        } else {
          break;
        }
      }
      const size_t room = FInput.size() - FInputTail;
      const ssize_t n = read(FFd, FInput.data() + FInputTail, room);
      if (n > 0) {
        FInputTail += static_cast<size_t>(n);
        if (static_cast<size_t>(n) < std::min(room, kLineBuffer)) {
          break;
        }
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    return FInputTail - FInputHead - unread;
  }

  void Watch(int Fd, TWaitEntry Entry, int Operation) {
    epoll_event entry{EPOLLIN, {.u32 = Entry}};
    epoll_ctl(FEpoll, Operation, Fd, &entry);
  }

  static uint32_t ModemLineBits(int Lines) {
    return ((Lines & TIOCM_CTS) ? ModemLine::CtsOn : 0) |
           ((Lines & TIOCM_DSR) ? ModemLine::DsrOn : 0) |
           ((Lines & TIOCM_RI) ? ModemLine::RingOn : 0) |
           ((Lines & TIOCM_CD) ? ModemLine::RlsdOn : 0);
  }

  // The tty layer's line buffer: a read that returns less has emptied it.
  static constexpr size_t kLineBuffer = 4096;
  static constexpr size_t kInputLimit = 1 << 20;
  std::vector<char> FInput = std::vector<char>(kLineBuffer);
  size_t FInputHead = 0;
  size_t FInputTail = 0;
  TLinuxSystem FSystem;
  TLockFile FLockFile;
  int FFd = -1;
  int FOpenError = 0;
  uint32_t FFlags = 1;
  // Cleared by the reader when it stops; read by whichever thread takes an event.
  std::atomic<uint32_t> FEventsWatched{CommEvent::Watched};
  // Set by the reader when it takes the hang-up; read by whichever thread arms the wait.
  std::atomic<bool> FGone{false};
  bool FHasModemLines = false;
  bool FHasCounters = false;
  // The wait: FEpoll holds the stop and wake events, the device (one-shot) and, while watched,
  // FWritableFd. FDeviceReady is what the device's entry reported when it last ended the wait.
  int FEpoll = -1;
  int FWritableFd = -1;
  bool FWaitSetReady = false;
  bool FDeviceArmedOnce = false;
  bool FWatchingWritable = false;
  uint32_t FDeviceReady = 0;
  // Reader's: the lines and counts of the last line sample, and when the next is due.
  int FLinesSeen = 0;
  serial_icounter_struct FLineCountsSeen{};
  std::chrono::steady_clock::time_point FNextLineSample{};
  // The counts taken with the last event (reader's until it is handed over), and those the main
  // thread last reported errors up to.
  serial_icounter_struct FCountsSeen{};
  serial_icounter_struct FCountsCleared{};
};

}  // namespace

std::unique_ptr<TSerialDevice> CreateLinuxSerialDevice(TLinuxSystem System) {
  return std::make_unique<TPosixSerialDevice>(std::move(System));
}

std::unique_ptr<TSerialDevice> CreatePlatformSerialDevice() {
  return CreateLinuxSerialDevice({});
}

uint32_t LineErrorsBetween(const serial_icounter_struct& Before,
                           const serial_icounter_struct& After, bool ParityChecked) {
  uint32_t errors = 0;
  errors |= After.frame != Before.frame ? LineError::Frame : 0;
  errors |= After.overrun != Before.overrun ? LineError::Overrun : 0;
  errors |= ParityChecked && After.parity != Before.parity ? LineError::RxParity : 0;
  errors |= After.brk != Before.brk ? LineError::Break : 0;
  // The kernel's receive buffer was full: bytes were lost.
  errors |= After.buf_overrun != Before.buf_overrun ? LineError::RxOver : 0;
  return errors;
}

uint32_t ErrorEvents(const serial_icounter_struct& Before, const serial_icounter_struct& After,
                     bool ParityChecked) {
  // A break is no line error: it has an event of its own, which is not watched.
  return (LineErrorsBetween(Before, After, ParityChecked) & ~LineError::Break) ? CommEvent::Err : 0;
}

uint32_t ModemLineEvents(const serial_icounter_struct& Before,
                         const serial_icounter_struct& After) {
  uint32_t events = 0;
  events |= After.cts != Before.cts ? CommEvent::Cts : 0;
  events |= After.dsr != Before.dsr ? CommEvent::Dsr : 0;
  events |= After.dcd != Before.dcd ? CommEvent::Rlsd : 0;
  events |= After.rng != Before.rng ? CommEvent::Ring : 0;
  return events;
}

std::string SystemErrorMessage(int Code) {
  // The resolver's codes (EAI_*) are negative.
  if (Code < 0) {
    return gai_strerror(Code);
  }
  char buffer[256];
  return strerror_r(Code, buffer, sizeof buffer);
}
