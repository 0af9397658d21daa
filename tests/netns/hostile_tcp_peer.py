#!/usr/bin/env python3
"""A hostile TCP device, for tests that run inside a test-bed side (nsenter ... python3 ...).
It listens on ADDRESS:PORT and plays one behaviour on every connection:

  drip             the answer below, one byte per --pause seconds
  endless-body     "200 OK" header, then body bytes without end
  endless-header   "200 OK" status line, then header bytes without end (no empty line)
  endless-header-401  the same after "401 Unauthorized"
  long-length      "200 OK" announcing far more body than it sends, then silence (kept open)
  short-length     "200 OK" announcing less body than it sends, then close
  reset-mid-body   "200 OK" announcing 4000 bytes, sends 1000, then resets the connection
  accept-no-read   accepts and never reads (a tiny receive buffer, so the sender stalls)
  read-no-answer   reads everything it is sent and never answers

The two upgrade modes (accept-no-read, read-no-answer) play a device that a TCP firmware upgrade
reaches: a connection that starts with "GET " gets the web interface's "200 OK" (so that the
password check passes), one that starts with "CMD:UPGRADE" is the upload. accept-no-read takes
the command, answers it and never reads again, so the package stalls its sender; read-no-answer
takes everything and never answers the command. With --discovery-reply FILE the peer also answers
every datagram to UDP port 6789 with the bytes of FILE (a discovery reply naming this peer), so
that a search lists it.

  hostile_tcp_peer.py --address A --port P --mode M [--pause S] [--duration S] [--discovery-reply F]

Prints "ready" once it listens, "conn N" per accepted connection and "upgrade command" when an
upload's command arrived. Ends after --duration.
"""
import argparse
import socket
import struct
import sys
import threading
import time

ANSWER = b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 20\r\n\r\nparatest=authority\r\n"


def read_head(c, limit=16384):
    data = b""
    c.settimeout(5)
    try:
        while b"\r\n\r\n" not in data and len(data) < limit:
            piece = c.recv(4096)
            if not piece:
                break
            data += piece
    except OSError:
        pass
    return data


def send_until(c, chunk, end):
    try:
        while time.time() < end:
            c.sendall(chunk)
    except OSError:
        pass  # the client gave up: that is what it should do


def peek_start(c, end):
    """The first bytes the client sent, left unread; empty when it sent none."""
    c.settimeout(0.2)
    while time.time() < end:
        try:
            return c.recv(16, socket.MSG_PEEK)
        except socket.timeout:
            continue
        except OSError:
            return b""
    return b""


def read_all(c, end):
    c.settimeout(0.2)
    while time.time() < end:
        try:
            if not c.recv(65536):
                return
        except socket.timeout:
            continue
        except OSError:
            return


def read_command(c):
    """The upgrade command, up to its "END" line and no further."""
    data = b""
    c.settimeout(5)
    try:
        while not data.endswith(b"END\n") and len(data) < 256:
            piece = c.recv(1)
            if not piece:
                break
            data += piece
    except OSError:
        pass
    return data


def serve_upgrade_peer(c, mode, end):
    start = peek_start(c, end)
    if start.startswith(b"GET "):
        read_head(c)
        c.sendall(ANSWER)
        return
    if start.startswith(b"CMD:UPGRADE"):
        print("upgrade command", flush=True)
        if mode == "accept-no-read":
            read_command(c)
            c.sendall(b"CMD:UPGRADE OK\n")
    if mode == "accept-no-read":
        while time.time() < end:
            time.sleep(0.2)
        return
    read_all(c, end)


def answer_discovery(u, reply, end):
    u.settimeout(0.2)
    while time.time() < end:
        try:
            _, sender = u.recvfrom(4096)
        except socket.timeout:
            continue
        u.sendto(reply, sender)


def serve(c, mode, pause, end):
    if mode in ("accept-no-read", "read-no-answer"):
        serve_upgrade_peer(c, mode, end)
        return
    read_head(c)
    try:
        if mode == "drip":
            for b in ANSWER:
                if time.time() >= end:
                    return
                c.sendall(bytes([b]))
                time.sleep(pause)
        elif mode == "endless-body":
            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n")
            send_until(c, b"b" * 65536, end)
        elif mode in ("endless-header", "endless-header-401"):
            status = b"200 OK" if mode == "endless-header" else b"401 Unauthorized"
            c.sendall(b"HTTP/1.1 " + status + b"\r\nX-Padding: ")
            send_until(c, b"h" * 65536, end)
        elif mode == "long-length":
            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\nparatest=authority")
            while time.time() < end:
                time.sleep(0.2)
        elif mode == "short-length":
            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n" + b"x" * 100000)
        elif mode == "reset-mid-body":
            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n" + b"y" * 1000)
            time.sleep(0.1)
            c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--mode", required=True)
    parser.add_argument("--pause", type=float, default=1.0)
    parser.add_argument("--duration", type=float, default=60)
    parser.add_argument("--discovery-reply")
    args = parser.parse_args()
    end = time.time() + args.duration
    if args.discovery_reply:
        with open(args.discovery_reply, "rb") as f:
            reply = f.read()
        u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        u.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        u.bind(("0.0.0.0", 6789))
        threading.Thread(target=answer_discovery, args=(u, reply, end), daemon=True).start()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if args.mode == "accept-no-read":
        # Set before listen so that accepted connections inherit it.
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    listener.bind((args.address, args.port))
    listener.listen(64)
    listener.settimeout(0.2)
    print("ready", flush=True)
    count = 0
    while time.time() < end:
        try:
            c, _ = listener.accept()
        except socket.timeout:
            continue
        count += 1
        print("conn %d" % count, flush=True)
        threading.Thread(target=lambda c=c: (serve(c, args.mode, args.pause, end), c.close()), daemon=True).start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
