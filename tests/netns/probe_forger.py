#!/usr/bin/env python3
"""A hostile WS-Discovery peer, for tests that run inside a test-bed side (nsenter ... python3 ...).
It listens for Probes on 239.255.255.250:3702 and answers each one with a script of ProbeMatches
that a real device would never send: answers that relate to another Probe or to none, service
addresses on loopback, a real device's endpoint reference at another address, or a flood of
distinct endpoints whose service address accepts connections but never answers.

  probe_forger.py --address A --script FILE [--duration S]

FILE (JSON): {"answers": [{"relates": "probe"|"other"|"none", "endpoint": E, "xaddrs": X,
                           "name": N}, ...],
              "flood": {"count": N, "per_datagram": K, "xaddrs": X, "sources": S},
              "soap": [{"port": P, "kind": "huge"|"endless"|"malformed"|"bomb", "address": B}, ...]}
With "flood", a TCP listener on the port of X takes connections and never answers. With
"sources", the flood comes from S addresses of its own (10.1.200.1 ...; added to the side's eth0),
each with its share of the endpoints, and "{source}" in X stands for the sending address.
With "soap", a device service on A:P (or B:P, B then added to eth0) answers every SOAP request with a hostile body: "huge"
(64 MiB of well-formed XML), "endless" (a body without end), "malformed" (broken XML and binary
junk) or "bomb" (an entity-expansion "billion laughs" document).
Prints "ready" once it listens; prints "probe <MessageID>" for each Probe answered and
"soap <kind>" for each connection to a hostile device service.
"""
import argparse
import json
import re
import socket
import struct
import subprocess
import sys
import threading
import time
import urllib.parse

GROUP = "239.255.255.250"
PORT = 3702


def probe_matches(relates_to, matches):
    header = '<wsa:MessageID>urn:uuid:00000000-0000-4000-8000-%012x</wsa:MessageID>' % int(time.time() * 1000)
    if relates_to is not None:
        header += "<wsa:RelatesTo>%s</wsa:RelatesTo>" % relates_to
    body = ""
    for endpoint, xaddrs, name in matches:
        body += ("<d:ProbeMatch><wsa:EndpointReference><wsa:Address>%s</wsa:Address></wsa:EndpointReference>"
                 "<d:Types>dn:NetworkVideoTransmitter</d:Types>"
                 "<d:Scopes>onvif://www.onvif.org/name/%s</d:Scopes><d:XAddrs>%s</d:XAddrs>"
                 "<d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch>" % (endpoint, urllib.parse.quote(name), xaddrs))
    return ('<?xml version="1.0" encoding="UTF-8"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
            'xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/08/addressing" '
            'xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery" '
            'xmlns:dn="http://www.onvif.org/ver10/network/wsdl"><s:Header>' + header +
            '<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action></s:Header>'
            '<s:Body><d:ProbeMatches>' + body + '</d:ProbeMatches></s:Body></s:Envelope>').encode()


SOAP_HEAD = (b'<?xml version="1.0" encoding="UTF-8"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
             b'xmlns:tds="http://www.onvif.org/ver10/device/wsdl" xmlns:tt="http://www.onvif.org/ver10/schema">'
             b'<s:Body><tds:GetNetworkInterfacesResponse>')
SOAP_TAIL = b'</tds:GetNetworkInterfacesResponse></s:Body></s:Envelope>'
BOMB = (b'<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">' +
        b''.join(b'<!ENTITY lol%d "%s">' % (i, (b'&lol%d;' % (i - 1) if i > 1 else b'&lol;') * 10) for i in range(1, 10)) +
        b']><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" xmlns:tt="http://www.onvif.org/ver10/schema">'
        b'<s:Body><GetNetworkInterfacesResponse><NetworkInterfaces token="&lol9;"><tt:Enabled>true</tt:Enabled>'
        b'<tt:Info><tt:HwAddress>&lol9;</tt:HwAddress></tt:Info><tt:IPv4><tt:Config><tt:Manual><tt:Address>&lol9;'
        b'</tt:Address><tt:PrefixLength>&lol9;</tt:PrefixLength></tt:Manual></tt:Config></tt:IPv4></NetworkInterfaces>'
        b'</GetNetworkInterfacesResponse></s:Body></s:Envelope>')


def serve_soap(c, kind, end):
    """One hostile answer to whatever SOAP request arrives on c."""
    c.settimeout(5)
    data = b""
    try:
        while b"\r\n\r\n" not in data and len(data) < 65536:
            piece = c.recv(65536)
            if not piece:
                return
            data += piece
        head, _, body = data.partition(b"\r\n\r\n")
        m = re.search(rb"content-length:\s*(\d+)", head, re.I)
        want = int(m.group(1)) if m else 0
        while len(body) < want:
            piece = c.recv(65536)
            if not piece:
                break
            body += piece
        ok = b"HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
        if kind == "huge":
            pad = b"<tt:Pad>" + b"p" * 65520 + b"</tt:Pad>"
            count = (64 << 20) // len(pad)
            c.sendall(ok + b"Content-Length: %d\r\n\r\n" % (len(SOAP_HEAD) + count * len(pad) + len(SOAP_TAIL)) +
                      SOAP_HEAD)
            for _ in range(count):
                if time.time() >= end:
                    return
                c.sendall(pad)
            c.sendall(SOAP_TAIL)
        elif kind == "endless":
            c.sendall(ok + b"\r\n" + SOAP_HEAD)
            while time.time() < end:
                c.sendall(b"<tt:Pad>" + b"e" * 65520 + b"</tt:Pad>")
        elif kind == "malformed":
            junk = SOAP_HEAD + b"<tt:Enabled>true</tt:Ena" + bytes(range(256)) * 4 + b"<<<&&&]]>"
            c.sendall(ok + b"Content-Length: %d\r\n\r\n" % len(junk) + junk)
        elif kind == "bomb":
            c.sendall(ok + b"Content-Length: %d\r\n\r\n" % len(BOMB) + BOMB)
    except OSError:
        pass  # the client gave up: that is what it should do
    finally:
        c.close()


def soap_listener(address, port, kind, end):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, port))
    listener.listen(64)
    listener.settimeout(0.2)

    def loop():
        while time.time() < end:
            try:
                c, _ = listener.accept()
            except socket.timeout:
                continue
            print("soap %s" % kind, flush=True)
            threading.Thread(target=serve_soap, args=(c, kind, end), daemon=True).start()
    threading.Thread(target=loop, daemon=True).start()


def flood_sources(count):
    """count addresses of the side's own for the flood, added to eth0 in one go."""
    addresses = ["10.1.%d.%d" % (200 + i // 250, 1 + i % 250) for i in range(count)]
    batch = "".join("addr add %s/16 dev eth0\n" % a for a in addresses)
    subprocess.run(["ip", "-batch", "-"], input=batch.encode(), check=True)
    sockets = []
    for a in addresses:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
        s.bind((a, 0))
        sockets.append((a, s))
    return sockets


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--duration", type=float, default=120)
    args = parser.parse_args()
    with open(args.script) as f:
        script = json.load(f)

    listener = None
    end = time.time() + args.duration
    flood = script.get("flood")
    sources = []
    if flood:
        port = urllib.parse.urlparse(flood["xaddrs"].replace("{source}", "10.0.0.1")).port or 80
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        # Every source's service address lands here when the flood comes from many addresses.
        listener.bind(("0.0.0.0" if flood.get("sources") else args.address, port))
        listener.listen(4096)  # connections complete in the backlog and are never served
        if flood.get("sources"):
            sources = flood_sources(flood["sources"])
    for service in script.get("soap", []):
        address = service.get("address", args.address)
        if address != args.address:
            subprocess.run(["ip", "addr", "add", address + "/16", "dev", "eth0"], stderr=subprocess.DEVNULL)
        soap_listener(address, service["port"], service["kind"], end)

    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
    s.bind(("", PORT))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(args.address)))
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    out.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
    out.bind((args.address, 0))
    print("ready", flush=True)

    answered = set()
    s.settimeout(0.2)
    while time.time() < end:
        try:
            data, sender = s.recvfrom(65536)
        except socket.timeout:
            continue
        text = data.decode("utf-8", "replace")
        if "ProbeMatches" in text or "Probe" not in text:
            continue
        m = re.search(r"MessageID[^>]*>\s*([^<\s]+)\s*<", text)
        if not m:
            continue
        message_id = m.group(1)
        if message_id in answered:  # the repeated Probe
            continue
        answered.add(message_id)
        print("probe " + message_id, flush=True)
        for a in script.get("answers", []):
            relates = {"probe": message_id, "other": "urn:uuid:11111111-2222-4333-8444-555555555555",
                       "none": None}[a["relates"]]
            out.sendto(probe_matches(relates, [(a["endpoint"], a["xaddrs"], a["name"])]), sender)
        if flood:
            k = flood.get("per_datagram", 20)
            batch = []
            sent = 0
            for i in range(flood["count"]):
                source, sock = sources[(i // k) % len(sources)] if sources else (args.address, out)
                batch.append(("urn:uuid:f100d000-0000-4000-8000-%012x" % i, flood["xaddrs"].replace("{source}", source),
                              "Flood %d" % i))
                if len(batch) == k or i == flood["count"] - 1:
                    sock.sendto(probe_matches(message_id, batch), sender)
                    batch = []
                    sent += 1
                    if sent % 50 == 0:
                        time.sleep(0.01)  # paced so that the receiver's buffer keeps up
    return 0


if __name__ == "__main__":
    sys.exit(main())
