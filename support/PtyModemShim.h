/* An adapter's modem lines and line counters on a pseudo-terminal, which has neither:
 * PtyModemShim.c replaces ioctl for every pty slave of the process that links it (a test, a
 * benchmark's peer) or preloads it (wine, for the Windows tests). TIOCMGET gives the lines set
 * here, TIOCGICOUNT the counts set here (no lines and zero counts until a test sets them);
 * TIOCMSET, TIOCMBIS and TIOCMBIC are taken and change nothing. Every other request, and every
 * request on another descriptor, goes to the kernel. */
#ifndef PTY_MODEM_SHIM_H
#define PTY_MODEM_SHIM_H

#include <linux/serial.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The lines as TIOCM_ bits. */
void PtyModemShimSetLines(int Lines);
struct serial_icounter_struct PtyModemShimCounts(void);
void PtyModemShimSetCounts(struct serial_icounter_struct Counts);
/* How often the lines or the counts have been read. */
long PtyModemShimReads(void);

#ifdef __cplusplus
}
#endif

#endif
