#!/usr/bin/env python3
"""A hostile WS-Discovery peer, for tests that run inside a test-bed side (nsenter ... python3 ...).
It listens for Probes on 239.255.255.250:3702 and answers each one with a script of ProbeMatches
that a real device would never send: answers that relate to another Probe or to none, service
addresses on loopback, a real device's endpoint reference at another address, or a flood of
distinct endpoints whose service address accepts connections but never answers.

  probe_forger.py --address A --script FILE [--duration S]

FILE (JSON): {"answers": [{"relates": "probe"|"other"|"none", "endpoint": E, "xaddrs": X,
                           "name": N}, ...],
              "flood": {"count": N, "per_datagram": K, "xaddrs": X}}
With "flood", a TCP listener on the port of X (on A) takes connections and never answers.
Prints "ready" once it listens; prints "probe <MessageID>" for each Probe answered.
"""
import argparse
import json
import re
import socket
import struct
import sys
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--duration", type=float, default=120)
    args = parser.parse_args()
    with open(args.script) as f:
        script = json.load(f)

    listener = None
    flood = script.get("flood")
    if flood:
        port = urllib.parse.urlparse(flood["xaddrs"]).port or 80
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((args.address, port))
        listener.listen(4096)  # connections complete in the backlog and are never served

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
    end = time.time() + args.duration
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
            for i in range(flood["count"]):
                batch.append(("urn:uuid:f100d000-0000-4000-8000-%012x" % i, flood["xaddrs"], "Flood %d" % i))
                if len(batch) == k or i == flood["count"] - 1:
                    out.sendto(probe_matches(message_id, batch), sender)
                    batch = []
                    if (i // k) % 50 == 49:
                        time.sleep(0.01)  # paced so that the receiver's buffer keeps up
    return 0


if __name__ == "__main__":
    sys.exit(main())
