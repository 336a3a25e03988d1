#!/usr/bin/env python3
"""Registers three made-up clients with the Korvath on loopback port argv[1], as the family's
applications do (LIST, INFO, MAIN), sets the status number to 1234, prints "ready", and keeps
the connections open, so the clients stay registered, for at most ten minutes or until it is
ended (Ctrl-C). The README's demo and the screenshot scripts (docs/screenshots/) use it.
    scripts/register-clients.py PORT"""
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
KINDS = {"M1": "main", "M0": "user"}  # any other kind granted is local
kept = []
for i, (name, ident, app, main, domain) in enumerate(clients):
    s = socket.create_connection(("127.0.0.1", port))
    f = s.makefile("rwb")
    slot = f.readline().decode().strip()[12:]

    def ask(text):
        f.write((header("%06d" % (100000 + 1111 * i)) + text + "\n").encode())
        f.flush()
        return f.readline().decode().strip()

    for reply in (ask("LIST%s %s(%d)%s" % (slot, name, ident, app)),
                  ask('INFO%s "%s" "%s"' % (slot, name, domain))):
        if reply != "OK":
            sys.exit("%s was answered %r" % (name, reply))
    # The slot LIST took: the greeting's, or the one this identification held already.
    slot = ask("INDX%s %s(%d)%s" % (slot, name, ident, app))[12:].split("P")[-1]
    # MAIN shows the row again, with the names INFO stored; without values the client is local.
    kind = ask(("MAIN%s %s" % (slot, main)).rstrip())[12:]
    print("slot %s: %s on %s, %s" % (slot, app, name, KINDS.get(kind, "local")))
    kept.append((s, f))
print("status number %s" % ask("stou1234")[12:])
try:
    print("ready", flush=True)
    time.sleep(600)
except KeyboardInterrupt:  # Ctrl-C: the connections close, the clients stay registered
    pass
