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

  hostile_tcp_peer.py --address A --port P --mode M [--pause S] [--duration S]

Prints "ready" once it listens and "conn N" per accepted connection. Ends after --duration.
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


def serve(c, mode, pause, end):
    if mode == "accept-no-read":
        while time.time() < end:
            time.sleep(0.2)
        return
    if mode == "read-no-answer":
        c.settimeout(0.2)
        while time.time() < end:
            try:
                if not c.recv(65536):
                    return
            except socket.timeout:
                continue
            except OSError:
                return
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
    args = parser.parse_args()
    end = time.time() + args.duration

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
