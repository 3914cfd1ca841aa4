#!/usr/bin/python3
"""Plays the serial devices that the Windows tests open under wine.

Makes one pseudo-terminal pair per port number given, links DEV_DIR/ttyPeerN to each slave,
prints "ready" and then serves commands that the test writes, one per line, on the first port
(the control port). Each command is answered with one line.

  echo N          send back everything port N receives
  hold N          read nothing from port N (its buffers fill up)
  send N HEX      write these bytes to port N
  drain N COUNT   read COUNT bytes from port N; answers "drained GOT FIRST_WRONG" once they are
                  in (or after 60 s), where byte i must be i % 251 and FIRST_WRONG is -1 if all are
  collect N COUNT read COUNT bytes from port N; answers "collected HEX" with them once they are
                  in (or with those that came, after 20 s)
  settings N      answers "settings BAUD DATA_BITS PARITY STOP_BITS" as the tty has them, with
                  the Windows codes for parity (0 none .. 4 space) and stop bits (0 one, 2 two)
  hangup N        closes port N, as an unplugged adapter
  plug N          a new device on port N's link, as an adapter plugged in again
  cputime         answers "cputime TICKS": CPU time of every wine process (the program under
                  test and the wineserver), in clock ticks
"""
import os
import select
import sys
import termios
import time
import tty


class Port:
    def __init__(self, dev_dir, number):
        self.master, self.slave = os.openpty()
        # Raw until the program under test sets the line up; held open so that the master
        # never reads EIO while the program has the port closed.
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        self.number = number
        self.mode = "hold"
        self.drain_wanted = 0
        self.drain_got = 0
        self.drain_first_wrong = -1
        self.drain_deadline = 0
        self.collected = b""
        self.pending_out = b""
        link = os.path.join(dev_dir, "ttyPeer%d" % number)
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(os.ttyname(self.slave), link)

    def hang_up(self):
        if self.master is not None:
            os.close(self.master)
            os.close(self.slave)
        self.master = None
        self.mode = "gone"


def settings(port):
    iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(port.master)
    speeds = {getattr(termios, name): int(name[1:]) for name in dir(termios)
              if name.startswith("B") and name[1:].isdigit()}
    sizes = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}
    parity = 0
    if cflag & termios.PARENB:
        odd = bool(cflag & termios.PARODD)
        if cflag & getattr(termios, "CMSPAR", 0o10000000000):
            parity = 3 if odd else 4
        else:
            parity = 1 if odd else 2
    stop = 2 if cflag & termios.CSTOPB else 0
    return "settings %d %d %d %d" % (speeds.get(ospeed, -1), sizes[cflag & termios.CSIZE],
                                     parity, stop)


def wine_cpu_ticks():
    total = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % pid) as stat:
                text = stat.read()
        except OSError:
            continue
        try:
            program = os.readlink("/proc/%s/exe" % pid)
        except OSError:
            continue
        fields = text[text.rindex(")") + 2:].split()
        if "/wine" in program:
            total += int(fields[11]) + int(fields[12])
    return total


def main():
    dev_dir = sys.argv[1]
    numbers = [int(n) for n in sys.argv[2].split(",")]
    ports = {n: Port(dev_dir, n) for n in numbers}
    control = ports[numbers[0]]
    control.mode = "control"
    print("ready", flush=True)
    command_buffer = b""

    def answer(text):
        control.pending_out += text.encode() + b"\n"

    while True:
        readers = [p.master for p in ports.values()
                   if p.master is not None and p.mode in ("control", "echo", "drain", "collect")]
        writers = [p.master for p in ports.values() if p.master is not None and p.pending_out]
        readable, writable, _ = select.select(readers, writers, [], 0.5)
        for port in ports.values():
            if port.master in writable:
                written = os.write(port.master, port.pending_out)
                port.pending_out = port.pending_out[written:]
        for port in list(ports.values()):
            if port.master is None or port.master not in readable:
                continue
            try:
                data = os.read(port.master, 65536)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            if port.mode == "echo":
                port.pending_out += data
            elif port.mode == "drain":
                for byte in data[:port.drain_wanted - port.drain_got]:
                    if byte != port.drain_got % 251 and port.drain_first_wrong < 0:
                        port.drain_first_wrong = port.drain_got
                    port.drain_got += 1
            elif port.mode == "collect":
                port.collected += data[:port.drain_wanted - len(port.collected)]
            elif port.mode == "control":
                command_buffer += data
        for port in ports.values():
            if port.mode == "drain" and (port.drain_got >= port.drain_wanted or
                                         time.monotonic() > port.drain_deadline):
                answer("drained %d %d" % (port.drain_got, port.drain_first_wrong))
                port.mode = "hold"
            if port.mode == "collect" and (len(port.collected) >= port.drain_wanted or
                                           time.monotonic() > port.drain_deadline):
                answer("collected " + port.collected.hex())
                port.mode = "hold"
        while b"\n" in command_buffer:
            line, command_buffer = command_buffer.split(b"\n", 1)
            words = line.decode().split()
            if not words:
                continue
            verb, port = words[0], ports.get(int(words[1])) if len(words) > 1 else None
            if verb in ("echo", "hold"):
                port.mode = verb
                answer("ok")
            elif verb == "send":
                port.pending_out += bytes.fromhex(words[2])
                answer("ok")
            elif verb == "drain":
                port.mode = "drain"
                port.drain_wanted = int(words[2])
                port.drain_got = 0
                port.drain_first_wrong = -1
                port.drain_deadline = time.monotonic() + 60
            elif verb == "collect":
                port.mode = "collect"
                port.drain_wanted = int(words[2])
                port.collected = b""
                port.drain_deadline = time.monotonic() + 20
            elif verb == "settings":
                answer(settings(port))
            elif verb == "hangup":
                port.hang_up()
                answer("ok")
            elif verb == "plug":
                ports[port.number] = Port(dev_dir, port.number)
                answer("ok")
            elif verb == "cputime":
                answer("cputime %d" % wine_cpu_ticks())
            else:
                answer("unknown " + verb)


if __name__ == "__main__":
    main()
