#!/usr/bin/env python3
"""The counter behind ser2net for the Windows network-port test: a pty made raw, ser2net in
front of it on 127.0.0.1 (an RFC 2217 accepter and a raw one), and the pty's side played here.
Prints "telnet PORT raw PORT" once both listen. While ser2net has the pty at 9600 bits per
second it is told so once ("9600" and CR: the settings have arrived, after the open's purge);
every byte that comes is echoed back. Runs until killed."""
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import tty


def unused_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening(port):
    wanted = "0100007F:%04X" % port
    with open("/proc/net/tcp") as table:
        return any(line.split()[1] == wanted and line.split()[3] == "0A"
                   for line in list(table)[1:])


def main():
    master, slave = os.openpty()
    tty.setraw(master)
    device = os.ttyname(slave)
    os.close(slave)
    telnet, raw = unused_port(), unused_port()
    connector = f"  connector: serialdev,{device},115200n81,local\n"
    config = tempfile.NamedTemporaryFile("w", suffix=".yaml", delete=False)
    config.write("%YAML 1.1\n---\n"
                 f"connection: &telnet\n  accepter: telnet(rfc2217),tcp,127.0.0.1,{telnet}\n"
                 + connector +
                 f"connection: &raw\n  accepter: tcp,127.0.0.1,{raw}\n" + connector)
    config.close()
    server = subprocess.Popen(["/usr/sbin/ser2net", "-n", "-d", "-c", config.name],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    signal.signal(signal.SIGTERM, lambda *_: (server.kill(), os.unlink(config.name), sys.exit(0)))
    while not (listening(telnet) and listening(raw)):
        if server.poll() is not None:
            sys.exit("ser2net did not start")
        select.select([], [], [], 0.005)
    print(f"telnet {telnet} raw {raw}", flush=True)
    told = False
    while True:
        # The pty's speed changes without waking anyone: looked at every few milliseconds
        # until it has been told.
        ready, _, _ = select.select([master], [], [], None if told else 0.005)
        if not told and termios.tcgetattr(master)[5] == termios.B9600:
            os.write(master, b"9600\r")
            told = True
        if ready:
            try:
                data = os.read(master, 4096)
            except OSError:
                # No slave open: ser2net let go of the pty, to open it anew for the next client.
                told = False
                select.select([], [], [], 0.005)
                continue
            os.write(master, data)


main()
