/*
 * Defines ioctl, so in a process that links or preloads this code, calls reach it before the C
 * library's. Modem-line and counter requests on a pty slave are answered from the state the
 * setters keep; everything else goes on to the next ioctl, found with dlsym(RTLD_NEXT), which
 * needs _GNU_SOURCE.
 */
#define _GNU_SOURCE
#include "PtyModemShim.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

/* One lock for all: the reader thread asks while the test's thread sets. */
static pthread_mutex_t shimMutex = PTHREAD_MUTEX_INITIALIZER;
static int shimLines;
static struct serial_icounter_struct shimCounts;
static long shimReads;

typedef int (*TIoctl)(int, unsigned long, void*);
static TIoctl realIoctl;
/* pthread_once makes the lookup happen once even when several threads call ioctl first at the same
   time. */
static pthread_once_t realIoctlFound = PTHREAD_ONCE_INIT;

static void FindRealIoctl(void) {
  realIoctl = (TIoctl)dlsym(RTLD_NEXT, "ioctl");
}

/* Unix98 pty slaves have majors 136 to 143. */
static int IsPtySlave(int Fd) {
  struct stat status;
  return fstat(Fd, &status) == 0 && S_ISCHR(status.st_mode) && major(status.st_rdev) >= 136 &&
         major(status.st_rdev) <= 143;
}

void PtyModemShimSetLines(int Lines) {
  pthread_mutex_lock(&shimMutex);
  shimLines = Lines;
  pthread_mutex_unlock(&shimMutex);
}

struct serial_icounter_struct PtyModemShimCounts(void) {
  pthread_mutex_lock(&shimMutex);
  const struct serial_icounter_struct counts = shimCounts;
  pthread_mutex_unlock(&shimMutex);
  return counts;
}

void PtyModemShimSetCounts(struct serial_icounter_struct Counts) {
  pthread_mutex_lock(&shimMutex);
  shimCounts = Counts;
  pthread_mutex_unlock(&shimMutex);
}

long PtyModemShimReads(void) {
  pthread_mutex_lock(&shimMutex);
  const long reads = shimReads;
  pthread_mutex_unlock(&shimMutex);
  return reads;
}

int ioctl(int Fd, unsigned long Request, ...) {
  va_list arguments;
  va_start(arguments, Request);
  /* The third argument is taken as a pointer and passed on unchanged; the five requests handled
     here all take a pointer. */
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  const int shimmed = Request == TIOCMGET || Request == TIOCGICOUNT || Request == TIOCMSET ||
                      Request == TIOCMBIS || Request == TIOCMBIC;
  /* Setting requests on a pty slave return 0 and store nothing, so the lines stay as the test set
     them. */
  if (shimmed && IsPtySlave(Fd)) {
    pthread_mutex_lock(&shimMutex);
    if (Request == TIOCMGET) {
      *(int*)argument = shimLines;
      ++shimReads;
    } else if (Request == TIOCGICOUNT) {
      *(struct serial_icounter_struct*)argument = shimCounts;
      /* Only reads are counted, not the swallowed sets. */
      ++shimReads;
    }
    pthread_mutex_unlock(&shimMutex);
    return 0;
  }
  pthread_once(&realIoctlFound, FindRealIoctl);
  return realIoctl(Fd, Request, argument);
}
