// serialport-echo PORT: a peer in the echo benchmark. libserialport's own blocking calls read
// whatever has come (sp_blocking_read_next) and write it all back (sp_blocking_write), until
// SIGTERM ends the process.
#include <dlfcn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string_view>

#include <libserialport.h>

// A pseudo-terminal has no modem lines and refuses the modem-line requests libserialport makes
// when it opens and configures a port: the modem shim (support/PtyModemShim), linked in,
// answers them as a line with none on. libserialport also looks a port up in sysfs (lstat
// through glibc's old entry point, readlink), where a pty slave has no entry; the pty
// multiplexer's entry stands in for it.
const char* SysfsEntry(const char* Path) {
  constexpr std::string_view ptySlaves = "/sys/class/tty/pts/";
  return std::string_view(Path).starts_with(ptySlaves) ? "/sys/class/tty/ptmx" : Path;
}

extern "C" int __lxstat(int Version, const char* Path, struct stat* Status) {
  using TLxstat = int (*)(int, const char*, struct stat*);
  static const auto real = reinterpret_cast<TLxstat>(dlsym(RTLD_NEXT, "__lxstat"));
  return real(Version, SysfsEntry(Path), Status);
}

extern "C" ssize_t readlink(const char* Path, char* Buffer, size_t Size) {
  using TReadlink = ssize_t (*)(const char*, char*, size_t);
  static const auto real = reinterpret_cast<TReadlink>(dlsym(RTLD_NEXT, "readlink"));
  return real(SysfsEntry(Path), Buffer, Size);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  // Once the line hangs up, libserialport's blocking read retries its empty reads for ever; the
  // benchmark closes our pty only when it ends, so we end with it.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  sp_port* port = nullptr;
  if (sp_get_port_by_name(argv[1], &port) != SP_OK || sp_open(port, SP_MODE_READ_WRITE) != SP_OK ||
      sp_set_baudrate(port, 9600) != SP_OK || sp_set_bits(port, 8) != SP_OK ||
      sp_set_parity(port, SP_PARITY_NONE) != SP_OK || sp_set_stopbits(port, 1) != SP_OK ||
      sp_set_flowcontrol(port, SP_FLOWCONTROL_NONE) != SP_OK) {
    char* message = sp_last_error_message();
    std::fprintf(stderr, "%s: %s\n", argv[1], message);
    sp_free_error_message(message);
    return 1;
  }
  static char buffer[1 << 16];
  for (;;) {
    const int got = sp_blocking_read_next(port, buffer, sizeof buffer, 0);
    if (got < 0) {
      return 1;
    }
    if (got > 0 && sp_blocking_write(port, buffer, static_cast<size_t>(got), 0) != got) {
      return 1;
    }
  }
}
