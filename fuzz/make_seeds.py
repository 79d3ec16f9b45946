#!/usr/bin/env python3
"""Writes the starting corpora under fuzz/corpus/<target>/ from the tests' fixtures and from small
hand-made messages of the formats the tests use. Run again after changing a seed: it rewrites them."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
tests = os.path.join(here, "..", "tests")


def put(target, name, data):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def fixture(*parts, limit=None):
    with open(os.path.join(tests, *parts), "rb") as f:
        data = f.read()
    return data if limit is None else data[:limit]


# ---- DNS ----------------------------------------------------------------------------------------
def name(text):
    out = b""
    for label in text.split("."):
        if label:
            out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def header(ident, flags, qd, an, ns=0, ar=0):
    return struct.pack(">HHHHHH", ident, flags, qd, an, ns, ar)


def rr(owner, rtype, data, ttl=60):
    return owner + struct.pack(">HHIH", rtype, 1, ttl, len(data)) + data


question = name("www.example.com") + struct.pack(">HH", 1, 1)
pointer = b"\xc0\x0c"
a_reply = header(0x1234, 0x8180, 1, 2) + question + rr(pointer, 1, bytes([203, 0, 113, 7])) + \
    rr(pointer, 1, bytes([198, 51, 100, 9]))
put("dns_reply", "a-answers", a_reply)
put("dns_reply", "nxdomain", header(0x1234, 0x8183, 1, 0) + question)
cname = header(7, 0x8180, 1, 2) + question + rr(pointer, 5, name("edge.example.net")) + \
    rr(b"\xc0\x2d", 1, bytes([192, 0, 2, 1]))
put("dns_reply", "cname-then-a", cname)
put("dns_reply", "pointer-loop", header(9, 0x8180, 1, 1) + question + rr(b"\xc0\x21", 1, b"\x01\x02\x03\x04"))
put("dns_reply", "truncated", a_reply[:40])

# Service bindings of the discovery reply: a DoT and a DoH designation with hints, and address records.
def svc_param(key, value):
    return struct.pack(">HH", key, len(value)) + value


discovery = name("_dns.resolver.arpa") + struct.pack(">HH", 64, 1)
dot = struct.pack(">H", 1) + name("dns.example.net") + svc_param(1, b"\x03dot") + svc_param(3, b"\x03\x55") + \
    svc_param(4, bytes([192, 0, 2, 53]))
doh = struct.pack(">H", 2) + name("doh.example.net") + svc_param(1, b"\x02h2\x02h3") + \
    svc_param(6, bytes.fromhex("20010db8000000000000000000000053"))
svcb = header(1, 0x8180, 1, 2, 0, 1) + discovery + rr(b"\xc0\x0c", 64, dot) + rr(b"\xc0\x0c", 64, doh) + \
    rr(name("doh.example.net"), 1, bytes([192, 0, 2, 53]))
put("svcb_designations", "dot-and-doh", svcb)
put("svcb_designations", "alias-mode", header(1, 0x8180, 1, 1) + discovery +
    rr(b"\xc0\x0c", 64, struct.pack(">H", 0) + name("dns.example.net")))
put("svcb_designations", "bad-alpn", header(1, 0x8180, 1, 1) + discovery +
    rr(b"\xc0\x0c", 64, struct.pack(">H", 1) + name("x.example") + svc_param(1, b"\x09dot")))

# ---- ICMP ---------------------------------------------------------------------------------------
echo_reply = bytes([0, 0, 0, 0]) + struct.pack(">HH", 0x4242, 7) + b"pulsebay"
put("icmp_reply", "echo-reply", echo_reply)
ipv4 = bytes([0x45, 0, 0, 20 + len(echo_reply), 0, 0, 0, 0, 64, 1, 0, 0, 198, 51, 100, 1, 198, 51, 100, 2])
put("icmp_reply", "with-ipv4-header", ipv4 + echo_reply)
put("icmp_reply", "echo-request", bytes([8, 0, 0, 0]) + struct.pack(">HH", 1, 1))
put("icmp_reply", "unreachable", bytes([3, 1, 0, 0, 0, 0, 0, 0]) + ipv4[:20] + bytes([8, 0, 0, 0, 0, 1, 0, 1]))

# ---- Tool output --------------------------------------------------------------------------------
put("nettop", "processes", ",bytes_in,bytes_out,\nSafari.412,1024,512,\nhelper.agent.123,5,6,\n"
    "plus.+77,1,2,\nmax.1,18446744073709551615,0\n")
put("nettop", "connections", ",bytes_in,bytes_out,\nfirefox.4120,9000,1200,\n"
    "tcp4 192.168.1.2:50000<->17.0.0.1:443,7,8,\ntcp6 fe80::1%en0.50000<->2001:db8::1.443,1,2,\n"
    "udp4 *:5353<->*:*,3,4,\n")
put("nettop", "blank-first", "\n  \t\n\t,bytes_in,bytes_out,  \t\nx.1,2,3,\n")

put("speed_test_summary", "full", "==== SUMMARY ====\nUplink capacity: 38.400 Mbps\r\nDownlink capacity: 245.123 Mbps\n"
    "\tResponsiveness: Medium (1234 RPM)\n   Idle Latency: 29.750 milliseconds\nInterface: wlan0\n")
put("speed_test_summary", "units", "Downlink capacity: 512 kbps\nUplink capacity: 1.5 Gbps\n"
    "Responsiveness: Low (87.250 milliseconds | 687 RPM)\n")

put("public_ip_trace", "typical", "fl=1f1\nip=203.0.113.7\nts=17.5\nloc=DE\n")
put("public_ip_trace", "ipv6-crlf", "fl=1f1\r\nip=2001:db8::1\r\nloc=NL\r\n")
put("public_ip_trace", "spaces", "ip = 203.0.113.7\n loc =\tFR \n=ip=192.0.2.1\n")

# ---- Trace files and the journal ----------------------------------------------------------------
events = fixture("trace", "fixtures", "evening.jsonl").splitlines(keepends=True)
kinds = {}
for line in events:
    kind = line[2:line.index(b'"', 2)]
    kinds.setdefault(kind, []).append(line)
for kind, lines in sorted(kinds.items()):
    for i, line in enumerate(lines[:2]):
        put("trace_event", f"{kind.decode()}-{i}", line)
put("trace_event", "several-lines", b"".join(events[:12]))

log = fixture("trace", "fixtures", "evening.log").splitlines(keepends=True)
put("system_log", "evening-head", b"\x00" + b"".join(log[:20]))
put("system_log", "evening-tail", b"\x08" + b"".join(log[-20:]))

put("journal_entry", "entries",
    '{"__REALTIME_TIMESTAMP":"1740830405250123","SYSLOG_IDENTIFIER":"wpa_supplicant","MESSAGE":"wlp2s0: CTRL-EVENT-DISCONNECTED bssid=aa:bb"}\n'
    '{"__REALTIME_TIMESTAMP":"1740830406000000","_TRANSPORT":"kernel","MESSAGE":[68,72,67,80,32,108,101,97,115,101,32,108,111,115,116,255]}\n'
    '\n{"__REALTIME_TIMESTAMP":"1740830407000000","MESSAGE":null}\n'
    '{"__REALTIME_TIMESTAMP":"1740830408000000","SYSLOG_IDENTIFIER":"systemd-resolved","MESSAGE":"Using degraded feature set UDP"}')

# ---- The helper's socket ------------------------------------------------------------------------
for i, body in enumerate([
        '{"call":"setDNS","id":7,"servers":["198.51.100.1","2001:db8::1"]}',
        '{"id":1,"call":"version","extra":true}',
        '{"id":2,"call":"flushCache"}',
        '{"id":3,"call":"setDNS","servers":[]}']):
    put("helper_call", f"call-{i}", body)
put("helper_call", "framed", struct.pack(">I", 28) + b'{"id":1,"call":"flushCache"}')
put("helper_reply", "null", '{"id":7,"reply":null}')
put("helper_reply", "sentence", '{"id":8,"reply":"The system didn\'t allow it: permission denied."}')

# ---- User input and system files ----------------------------------------------------------------
put("server_list", "mixed", "1.1.1.1, 2606:4700:4700::1111\u3000 8.8.8.8\n9.9.9.9")
put("server_list", "nine", ",".join(f"198.51.100.{i}" for i in range(1, 10)))
put("server_list", "scoped", "fe80::1%eth0, 2001:DB8:0:0:0:0:0:1")
put("server_list", "v4-mapped", "::ffff:192.0.2.1 ::")
for conf in ("resolved-stub.conf", "odd-lines.conf", "network-manager.conf", "four-servers.conf"):
    put("resolv_conf", conf.removesuffix(".conf"), fixture("platform", "fixtures", "resolv", conf))

ssid = bytes([0x00, 0x04]) + b"Home"
rsn_psk = bytes([0x30, 0x14, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x04, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x04,
                 0x01, 0x00, 0x00, 0x0f, 0xac, 0x02, 0x0c, 0x00])
rsn_transition = bytes([0x30, 0x18, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x04, 0x01, 0x00, 0x00, 0x0f,
                        0xac, 0x04, 0x02, 0x00, 0x00, 0x0f, 0xac, 0x02, 0x00, 0x0f, 0xac, 0x08, 0x8c, 0x00])
wpa_psk = bytes([0xdd, 0x16, 0x00, 0x50, 0xf2, 0x01, 0x01, 0x00, 0x00, 0x50, 0xf2, 0x02, 0x01, 0x00,
                 0x00, 0x50, 0xf2, 0x02, 0x01, 0x00, 0x00, 0x50, 0xf2, 0x02])
wmm = bytes([0xdd, 0x07, 0x00, 0x50, 0xf2, 0x02, 0x00, 0x01, 0x00])
put("wifi_elements", "wpa2", ssid + rsn_psk)
put("wifi_elements", "wpa-wpa2", ssid + wpa_psk + rsn_psk + wmm)
put("wifi_elements", "wpa3-transition", ssid + rsn_transition)
put("wifi_elements", "truncated-rsn", ssid + rsn_psk[:10])
put("wifi_elements", "ssid-bytes", "Caf\u00e9 \x01\x7f".encode() + b"\xff\xc3")
