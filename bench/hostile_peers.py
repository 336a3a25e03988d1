#!/usr/bin/env python3
"""What a hostile peer on the LAN can make a Korvath hold, and what a well-behaved client sees
meanwhile. Each scenario starts its own copy of Korvath without a display in a temporary folder
(its own Korvath.ini on a free loopback port and an open-file limit of its own), runs one attack
from 127.0.0.1, prints one line of figures and stops the copy by its PID. Every wait is bounded.

  bench/hostile_peers.py [--korvath PATH] [--only NAME,...]

  connections  1,100 connections that never send, under an open-file limit of 1,024
  trickle      3,000 connections that send one byte of a line a second and never its end
  deaf         a client that sends requests and never reads a reply
  indx         16 connections that send the worst INDX (16,384 characters) against 36 slots
               that each hold an application text of 16,350 characters
  flood        4 connections that send MESG lines of 16 KB, each written to the log, for 10 s
  bind         a start without a display on a port that another program holds
  dead         a peer whose link goes down (root only: a network namespace of the run's own;
               not in the default list)

PATH defaults to build/Korvath at the top of the tree.
"""
import argparse
import os
import random
import resource
import selectors
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def header():
    """A valid line header: six digits and the six-digit code of them."""
    lead = "".join(random.choice("012345678") for _ in range(6))
    h = 2166136261
    for b in lead.encode():
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return lead + "%06u" % (h % 1000000)


def request(text):
    return (header() + text + "\r\n").encode()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Client:
    """A blocking loopback line client with deadlines."""

    def __init__(self, port, timeout=5.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = b""

    def line(self, timeout=5.0):
        """The next line without CR LF; None when the peer closed or the time ran out."""
        until = time.monotonic() + timeout
        while b"\n" not in self.buf:
            left = until - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except (socket.timeout, OSError):
                return None
            if not data:
                return None
            self.buf += data
        text, self.buf = self.buf.split(b"\n", 1)
        return text.rstrip(b"\r").decode("latin-1")

    def ask(self, text, last=None, timeout=5.0):
        """Sends a request; returns its reply line (up to the line whose payload is `last`)."""
        self.sock.sendall(request(text))
        while True:
            reply = self.line(timeout)
            if reply is None or last is None or reply[12:] == last:
                return reply

    def close(self):
        self.sock.close()


class Korvath:
    """A started copy of the executable in a folder of its own."""

    def __init__(self, exe, ini_extra="", file_limit=None):
        self.dir = tempfile.mkdtemp(prefix="korvath-hostile-")
        self.port = free_port()
        shutil.copy(exe, os.path.join(self.dir, "Korvath"))
        with open(os.path.join(self.dir, "Korvath.ini"), "w") as f:
            f.write("[Korvath]\r\nPort=%d\r\n%s" % (self.port, ini_extra))
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}

        def limit():
            if file_limit:
                resource.setrlimit(resource.RLIMIT_NOFILE, (file_limit, file_limit))

        self.proc = subprocess.Popen(["./Korvath"], cwd=self.dir, env=env, preexec_fn=limit,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        until = time.monotonic() + 10
        while time.monotonic() < until:
            try:
                c = Client(self.port, 1)
                if c.line(1) is not None:
                    c.close()
                    return
                c.close()
            except OSError:
                time.sleep(0.05)
        self.stop()
        raise RuntimeError("Korvath did not greet on port %d" % self.port)

    def log(self):
        with open(os.path.join(self.dir, "Korvath.TXT"), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self):
        """Ends the copy by its PID (SIGTERM, then SIGKILL) and returns its log."""
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        text = self.log() if os.path.exists(os.path.join(self.dir, "Korvath.TXT")) else ""
        shutil.rmtree(self.dir, ignore_errors=True)
        return text


def raise_own_file_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def greeting_time(port, timeout=5.0):
    """Seconds from connect to greeting or close, and which of them came ('hang' if neither)."""
    start = time.monotonic()
    c = Client(port, timeout)
    line = c.line(timeout)
    took = time.monotonic() - start
    c.close()
    if line is not None:
        return took, "greeted"
    return took, "closed" if took < timeout - 0.1 else "hang"


def state(sock):
    """'greeted', 'closed' or 'silent' for a connection that never sent."""
    sock.setblocking(False)
    try:
        data = sock.recv(4096)
        return "greeted" if data else "closed"
    except BlockingIOError:
        return "silent"
    except OSError:
        return "closed"


def connections(exe):
    k = Korvath(exe, file_limit=1024)
    registered = Client(k.port)
    registered.line()
    registered.ask("LIST0 pc(1)Editor")
    held = []
    for _ in range(1100):
        held.append(socket.create_connection(("127.0.0.1", k.port), timeout=5))
    time.sleep(2)  # what the server does with them within two seconds
    counts = {"greeted": 0, "closed": 0, "silent": 0}
    for s in held:
        counts[state(s)] += 1
    took, outcome = greeting_time(k.port)
    start = time.monotonic()
    name = registered.ask("NAME")
    name_ms = (time.monotonic() - start) * 1000
    for s in held:
        s.close()
    registered.close()
    log = k.stop()
    print("connections: 1100 held under an open-file limit of 1024: %(greeted)d greeted, "
          "%(closed)d closed, %(silent)d silent after 2 s;" % counts,
          "a new client: %s after %.0f ms;" % (outcome, took * 1000),
          "the registered client's NAME: %s in %.1f ms;" % ("answered" if name else "none",
                                                            name_ms),
          "refusal lines in the log file: %d" % log.count("TcpServer: refused"))


def trickle(exe, count=3000, observe=45.0):
    k = Korvath(exe, file_limit=count + 1024)
    registered = Client(k.port)
    registered.line()
    registered.ask("LIST0 pc(1)Editor")
    sel = selectors.DefaultSelector()
    socks = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", k.port), timeout=5)
        s.setblocking(False)
        socks.append(s)
        sel.register(s, selectors.EVENT_READ)
    line = (header() + "NAME and a line that never ends " * 8).encode()
    sent = [0] * count
    open_ = set(range(count))
    index = {s.fileno(): i for i, s in enumerate(socks)}
    start = time.monotonic()
    last_closed = None
    worst_name = 0.0
    while open_ and time.monotonic() - start < observe:
        tick = time.monotonic() + 1.0
        for key, _ in sel.select(0):
            i = index[key.fd]
            try:
                data = socks[i].recv(4096)
            except OSError:
                data = b""
            if not data:  # closed by the server (the greeting is read and dropped)
                sel.unregister(socks[i])
                open_.discard(i)
                last_closed = time.monotonic() - start
        for i in list(open_):
            try:
                socks[i].send(line[sent[i] % len(line):][:1])
                sent[i] += 1
            except OSError:
                pass
        t = time.monotonic()
        registered.ask("NAME")
        worst_name = max(worst_name, time.monotonic() - t)
        time.sleep(max(0.0, tick - time.monotonic()))
    for s in socks:
        s.close()
    registered.close()
    k.stop()
    print("trickle: %d connections, one byte a second: %d still open after %.0f s%s; "
          "slowest NAME of a registered client meanwhile %.0f ms"
          % (count, len(open_), time.monotonic() - start,
             "" if last_closed is None else
             ", the last closed %.1f s after the first byte" % last_closed, worst_name * 1000))


def deaf(exe, observe=45.0):
    k = Korvath(exe)
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect(("127.0.0.1", k.port))
    s.setblocking(False)
    burst = b"".join(request("MESG0 U1") for _ in range(100))
    start = time.monotonic()
    sent = 0
    blocked = None
    closed = None
    while time.monotonic() - start < observe and closed is None:
        try:
            sent += s.send(burst)
        except BlockingIOError:
            blocked = blocked or time.monotonic() - start
            time.sleep(0.05)
        except OSError:
            closed = time.monotonic() - start
    s.close()
    other_took, other = greeting_time(k.port)
    log = k.stop()
    print("deaf: a client that never reads sent %d bytes of requests; its sends blocked after "
          "%.1f s; %s; another client %s after %.0f ms; write time-out lines in the log file: %d"
          % (sent, blocked or 0, "closed by the server %.1f s after the start" % closed
             if closed is not None else "still open after %.0f s" % observe,
             other, other_took * 1000, log.count("could not be written within")))


def indx(exe, attackers=16, seconds=10.0):
    k = Korvath(exe)
    fold = "a" * 16350
    fillers = []
    for i in range(36):
        c = Client(k.port)
        c.line()
        reply = c.ask("LIST0 pc%d(1)%s" % (i, fold))
        assert reply == "OK", reply
        fillers.append(c)
    name = "a" * 7999 + "b"
    args = (" " + name + "[").ljust(16384 - 12 - 4, "x")
    worst = request("INDX" + args)
    sel = selectors.DefaultSelector()
    socks = []
    for _ in range(attackers):
        c = Client(k.port)
        c.line()
        c.sock.setblocking(False)
        c.sock.sendall(worst)
        socks.append(c)
        sel.register(c.sock, selectors.EVENT_READ, c)
    probe = Client(k.port)
    probe.line()
    greet, mesg = [], []
    indx_done = 0
    start = time.monotonic()
    next_probe = start
    while time.monotonic() - start < seconds:
        for key, _ in sel.select(0.01):
            c = key.data
            data = c.sock.recv(65536)
            if not data:
                raise RuntimeError("an INDX connection was closed")
            c.buf += data
            while b"\n" in c.buf:
                _, c.buf = c.buf.split(b"\n", 1)
                indx_done += 1
                c.sock.setblocking(True)
                c.sock.sendall(worst)
                c.sock.setblocking(False)
        if time.monotonic() >= next_probe:
            next_probe = time.monotonic() + 0.1
            took, outcome = greeting_time(k.port)
            greet.append(took if outcome == "greeted" else float("inf"))
            t = time.monotonic()
            probe.ask("MESG0 U1", last="U-1")
            mesg.append(time.monotonic() - t)
    elapsed = time.monotonic() - start
    for c in socks + fillers + [probe]:
        c.close()
    k.stop()
    print("indx: %d connections sent %d worst INDX in %.0f s (%.0f/s); a new client's greeting "
          "p50/max %.1f/%.1f ms, MESG p50/max %.1f/%.1f ms (%d probes)"
          % (attackers, indx_done, elapsed, indx_done / elapsed, statistics.median(greet) * 1000,
             max(greet) * 1000, statistics.median(mesg) * 1000, max(mesg) * 1000, len(greet)))


def flood(exe, connections=4, seconds=10.0):
    k = Korvath(exe)
    path = os.path.join(k.dir, "Korvath.TXT")
    largest = 0
    sent = 0
    clients = []
    for c in range(connections):
        client = Client(k.port)
        client.line()
        clients.append(client)
    start = time.monotonic()
    n = 0
    while time.monotonic() - start < seconds:
        for c, client in enumerate(clients):
            line = request("MESG%d U1 n%d %s" % (c, n, "_" * 16000))
            client.sock.sendall(line)
            sent += len(line)
        for client in clients:
            while True:
                reply = client.line()
                if reply is None or reply[12:] == "U-1":
                    break
        n += 1
        if n % 16 == 0:
            largest = max(largest, os.path.getsize(path))
    elapsed = time.monotonic() - start
    largest = max(largest, os.path.getsize(path))
    for client in clients:
        client.close()
    k.stop()
    print("flood: %d connections sent %.0f MB of 16 KB MESG lines in %.0f s (%.0f MB/s); the "
          "log file reached %.1f MB (default limit)" % (connections, sent / 1e6, elapsed,
                                                        sent / 1e6 / elapsed, largest / 1e6))


def bind(exe):
    blocker = socket.socket()
    blocker.bind(("0.0.0.0", 0))
    blocker.listen()
    port = blocker.getsockname()[1]
    d = tempfile.mkdtemp(prefix="korvath-hostile-")
    shutil.copy(exe, os.path.join(d, "Korvath"))
    with open(os.path.join(d, "Korvath.ini"), "w") as f:
        f.write("[Korvath]\r\nPort=%d\r\n" % port)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    proc = subprocess.Popen(["./Korvath"], cwd=d, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    try:
        code = proc.wait(5)
        outcome = "ended with exit code %d: %s" % (code, proc.stderr.read().strip())
    except subprocess.TimeoutExpired:
        outcome = "still running after 5 s"
        proc.terminate()
        proc.wait()
    blocker.close()
    shutil.rmtree(d, ignore_errors=True)
    print("bind: started without a display on a port another program holds: " + outcome)


def dead(exe, observe=200.0):
    """A peer whose machine vanishes: a client in a network namespace of this run's own, over a
    veth pair, whose link then goes down. Needs root (ip netns)."""
    ns, host_if, peer_if = "korvath-hostile-%d" % os.getpid(), "kvh%d" % os.getpid(), "kvp"
    net = "10.213.%d." % (os.getpid() % 250)  # a subnet of this run's own
    host_ip, peer_ip = net + "1", net + "2"
    sh = lambda *cmd: subprocess.run(cmd, check=True)
    k = Korvath(exe)
    peer = None
    try:
        sh("ip", "netns", "add", ns)
        sh("ip", "link", "add", host_if, "type", "veth", "peer", "name", peer_if, "netns", ns)
        sh("ip", "addr", "add", host_ip + "/24", "dev", host_if)
        sh("ip", "link", "set", host_if, "up")
        sh("ip", "netns", "exec", ns, "ip", "addr", "add", peer_ip + "/24", "dev", peer_if)
        sh("ip", "netns", "exec", ns, "ip", "link", "set", peer_if, "up")
        code = ("import socket,sys,time\n"
                "s=socket.create_connection(('%s',%d),timeout=10)\n"
                "print(s.recv(100).decode().strip(),flush=True)\n"
                "time.sleep(%d)\n" % (host_ip, k.port, int(observe) + 60))
        peer = subprocess.Popen(["ip", "netns", "exec", ns, sys.executable, "-c", code],
                                stdout=subprocess.PIPE, text=True)
        greeting = peer.stdout.readline().strip()
        held = lambda: subprocess.run(
            ["ss", "-tnH", "state", "established", "dst", peer_ip], capture_output=True,
            text=True).stdout.strip() != ""
        sh("ip", "netns", "exec", ns, "ip", "link", "set", peer_if, "down")
        start = time.monotonic()
        while held() and time.monotonic() - start < observe:
            time.sleep(1)
        took = time.monotonic() - start
        still = held()
    finally:
        if peer:
            peer.kill()
            peer.wait()
        subprocess.run(["ip", "link", "del", host_if], stderr=subprocess.DEVNULL)
        subprocess.run(["ip", "netns", "del", ns], stderr=subprocess.DEVNULL)
        k.stop()
    print("dead: a peer, %s, whose link went down: %s" % (
        "greeted" if greeting else "not greeted",
        "still held after %.0f s" % took if still else "closed by the server %.0f s later" % took))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--korvath", default=os.path.join(ROOT, "build", "Korvath"))
    p.add_argument("--only", default="connections,trickle,deaf,indx,flood,bind")
    a = p.parse_args()
    raise_own_file_limit()
    scenarios = {"connections": connections, "trickle": trickle, "deaf": deaf, "indx": indx,
                 "flood": flood, "bind": bind, "dead": dead}
    for name in a.only.split(","):
        scenarios[name](a.korvath)
    return 0


if __name__ == "__main__":
    sys.exit(main())
