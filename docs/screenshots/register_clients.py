#!/usr/bin/env python3
"""Registers three clients with the Korvath on loopback port argv[1], as the family's
applications do (LIST, INFO, MAIN), prints "ready", and keeps the connections open for at most
ten minutes, until it is ended. Used by make.sh."""
import socket
import sys
import time

port = int(sys.argv[1])


def header(lead):
    """The line header: six digits of the caller's choice and six of their check."""
    h = 2166136261
    for b in lead.encode():
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return lead + "%06d" % (h % 1000000)


for _ in range(200):
    try:
        socket.create_connection(("127.0.0.1", port)).close()
        break
    except OSError:
        time.sleep(0.05)

clients = [("ws-anna", 0, "ORVOTEC", "H4242 S49153 M1", "LAB"),
           ("ws-bruno", 3, "ORVOTEC Reports", "H5150 S49153 M0", "LAB"),
           ("lab-07", 5, "Editor (ORVOTEC)", "", "WORKGROUP")]
kept = []
for i, (name, ident, app, main, domain) in enumerate(clients):
    s = socket.create_connection(("127.0.0.1", port))
    f = s.makefile("rwb")
    slot = f.readline().decode().strip()[12:]

    def ask(text):
        f.write((header("%06d" % (100000 + 1111 * i)) + text + "\n").encode())
        f.flush()
        return f.readline().decode().strip()

    print(ask("LIST%s %s(%d)%s" % (slot, name, ident, app)))
    print(ask('INFO%s "%s" "%s"' % (slot, name, domain)))
    # MAIN shows the row again, with the names INFO stored; without values the client is local.
    print(ask(("MAIN%s %s" % (slot, main)).rstrip()))
    kept.append((s, f))
print(ask("stou1234"))
print("ready", flush=True)
time.sleep(600)
