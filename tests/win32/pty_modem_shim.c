/* Loaded into wine only, by the Windows tests' runner: answers the modem-line and line-counter
 * requests that wine's serial code makes, which a pseudo-terminal refuses, as a line with no
 * modem lines and no errors would. Every other request goes to the kernel unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <linux/serial.h>

/* Unix98 pty slaves have majors 136 to 143. */
static int is_pty_slave(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 &&
         major(st.st_rdev) <= 143;
}

int ioctl(int fd, unsigned long request, ...) {
  static int (*real_ioctl)(int, unsigned long, void*);
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (!real_ioctl) {
    real_ioctl = (int (*)(int, unsigned long, void*))dlsym(RTLD_NEXT, "ioctl");
  }
  if (is_pty_slave(fd)) {
    switch (request) {
      case TIOCMGET:
        *(int*)argument = 0;
        return 0;
      case TIOCMSET:
      case TIOCMBIS:
      case TIOCMBIC:
        return 0;
      case TIOCGICOUNT:
        memset(argument, 0, sizeof(struct serial_icounter_struct));
        return 0;
    }
  }
  return real_ioctl(fd, request, argument);
}
