#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Velmora demo login server: the server side of the launcher's login protocol.

Command line:
  loginserver.py --accounts FILE [--config FILE] [--port N] [--record FILE]
                 [--private-exponent HEX] [--modulus HEX]

  --accounts FILE   accounts file (below)
  --config FILE     JSON file with the answers and misbehaviours (below); default: all is well
  --port N          port on 127.0.0.1; 0 or absent picks a free one
  --record FILE     appends one JSON line per request received (type, sequence, length,
                    bytes sent, hex of the bytes; for logins also what the check found)
  --private-exponent, --modulus
                    the server's secret exponent and the modulus, as hex; the defaults are
                    the demo world's, matching its LoginServerValue and LoginModulus

Once listening it prints "PORT <n>" on a line of its own. It stops when its standard
input reaches end of file (so a test that dies takes it along) or on SIGTERM/SIGINT.
It only ever listens on 127.0.0.1.

Accounts file: one account a line, "account:password"; blank lines and lines starting
with "#" are skipped. The account is compared exactly; the password too.

Config (JSON object, every key optional):
  "version":     the client version the patch check accepts; another one gets 35
  "challenge":   a fixed challenge text (at most 32 characters); default: random per connection
  "patch":       {"reply": 36, "sub": 0}   answer to a patch check (36, 35, 33 or any type)
  "login":       {"reply": 14, "sub": 0}   answer to a login with good credentials
                 (14 list, 23 play data, 78 active character, 13, 16, 33, any other type)
  "badlogin":    {"reply": 13, "sub": 1}   answer to a login whose credentials do not check out
  "delete":      {"reply": 21, "sub": 0}
  "play":        {"reply": 23, "sub": 0}   answer to a character login (23, 17, 33, 13, 16, ...)
  "characters":  list of characters for reply 14; each {"record": 2|3|4, "info": 2|3|4,
                 "id", "playfield", "name", "breed", "gender", "profession", "level",
                 "area", "extra"}
  "expansion":   expansion flags of the list
  "playdata":    {"id", "address": "a.b.c.d", "port", "cookie1", "cookie2"}
  "active":      {"wait": seconds, plus the character fields above}  (reply 78)
  "misbehave":   list of {"type": request type, "action": ..., "times": n (default 1),
                 "ms": delay, "reply": type, "length": n}; the first n requests of that
                 type get the action instead of the normal answer:
                   "silent"    read the request and never answer (the connection stays open)
                   "close"     close the connection before answering
                   "split"     answer in two parts: 12 bytes, a pause of "ms" (100), the rest
                   "slow"      wait "ms" milliseconds, then answer
                   "wrongtype" answer with reply type "reply" instead
                   "oversize"  send a header whose length field is "length" (4000), then 100
                               bytes, and keep the connection open
                   "vanish"    stop listening, then close the connection: the server is gone
  "headeronly":  list of reply types sent without a body
  "accounts":    {"account": {keys above}, ...}: answers for one account, each key replacing
                 the top-level one for a connection once a patch check or login named that
                 account ("challenge" and "misbehave" stay server-wide); so one server can
                 give each demo account its own characters or replies
"""

import argparse
import json
import os
import random
import signal
import socket
import socketserver
import string
import struct
import sys
import threading
import time

DEMO_MODULUS = int(
    "ffffffffffffffffc90fdaa22168c234c4c6628b80dc1cd129024e088a67cc74020bbea63b139b22514a08798e3404dd"
    "ef9519b3cd3a431b302b0a6df25f14374fe1356d6d51c245e485b576625e7ec6f44c42e9a637ed6b0bff5cb6f406b7ed"
    "ee386bfb5a899fa5ae9f24117c4b1fe649286651ece65381ffffffffffffffff", 16)
# The demo server's secret: its public value 5^s mod p is the launcher's LoginServerValue.
DEMO_PRIVATE_EXPONENT = int("951ba34966fd81f52a1f9a27b3c33f5aca2232d0bbe8515213ee0de0caa87cc3", 16)

HEADER = 20
M32 = 0xFFFFFFFF
DELTA = 0x9E3779B9


def tea_decrypt_block(key, block):
    k0, k1, k2, k3 = struct.unpack("<4I", key)
    y, z = struct.unpack("<2I", block)
    s = (DELTA * 32) & M32
    for _ in range(32):
        z = (z - ((((y << 4) & M32) + k2) ^ ((y + s) & M32) ^ ((y >> 5) + k3))) & M32
        y = (y - ((((z << 4) & M32) + k0) ^ ((z + s) & M32) ^ ((z >> 5) + k1))) & M32
        s = (s - DELTA) & M32
    return struct.pack("<2I", y, z)


def decrypt_hex(cipher_hex, key_text):
    """The inverse of the launcher's chained encryption; returns the text or raises."""
    if len(key_text) < 32:
        raise ValueError("key too short")
    key = bytes.fromhex(key_text[:32])
    data = bytes.fromhex(cipher_hex)
    if len(data) == 0 or len(data) % 8:
        raise ValueError("cipher text is not whole blocks")
    plain = bytearray()
    prev = bytes(8)
    for off in range(0, len(data), 8):
        c = data[off:off + 8]
        p = bytearray(tea_decrypt_block(key, c))
        if any(prev[:4]):
            for i in range(8):
                p[i] ^= prev[i]
        plain += p
        prev = c
    n = struct.unpack(">I", plain[8:12])[0]
    if 12 + n >= len(plain) + 1 or len(plain) != n + 20 - ((n + 12) % 8):
        raise ValueError("length does not fit the blocks")
    if any(b != 0x20 for b in plain[12 + n:]):
        raise ValueError("fill is not spaces")
    return bytes(plain[12:12 + n])


def text32(value):
    return struct.pack(">I", value & M32)


def short_text(s):
    b = s.encode("latin-1") if isinstance(s, str) else bytes(s)
    return text32(len(b)) + b


def character_info(c, version):
    if version == 2:
        name = c.get("name", "").encode("latin-1")[:31]
        return text32(2) + text32(c.get("breed", 0)) + text32(c.get("gender", 0)) + name + bytes(32 - len(name))
    out = text32(version) + text32(c.get("id", 0)) + short_text(c.get("name", ""))
    out += text32(c.get("breed", 0)) + text32(c.get("gender", 0)) + text32(c.get("profession", 0))
    out += text32(c.get("level", 0)) + short_text(c.get("area", "")) + text32(c.get("extraflag", 0))
    out += short_text(c.get("extra", ""))
    if version > 3:
        out += text32(0) * 3
    return out


def character_list(chars, expansion):
    out = text32(len(chars))
    for c in chars:
        r = c.get("record", 4)
        out += text32(r) + text32(c.get("id", 0))
        if r < 4:
            out += text32(c.get("playfield", 0))
        else:
            out += bytes([c.get("proxyversion", 0x61)]) + text32(0) + text32(c.get("playfield", 0)) + text32(0) * 4
        if r >= 2:
            out += text32(0)
        if r >= 3:
            out += character_info(c, c.get("info", 4))
        else:
            name = c.get("name", "").encode("latin-1")
            out += text32(13 + len(name)) + text32(0) + text32(c.get("breed", 0)) + text32(c.get("gender", 0))
            out += name + b"\0"
    return out + text32(0) + text32(expansion)


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True

    def __init__(self, port, accounts, config, record, exponent, modulus):
        self.accounts = accounts
        self.config = config
        self.record_path = record
        self.exponent = exponent
        self.modulus = modulus
        self.lock = threading.Lock()
        self.counts = {}
        super().__init__(("127.0.0.1", port), Handler)

    def record(self, entry):
        if not self.record_path:
            return
        with self.lock, open(self.record_path, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def misbehaviour(self, msg_type):
        """The misbehaviour that applies to this request, counting it."""
        with self.lock:
            n = self.counts.get(msg_type, 0)
            self.counts[msg_type] = n + 1
        seen = 0
        for m in self.config.get("misbehave", []):
            if m.get("type") != msg_type:
                continue
            times = m.get("times", 1)
            if seen <= n < seen + times:
                return m
            seen += times
        return None


class Handler(socketserver.BaseRequestHandler):
    def setup(self):
        self.account = None
        cfg = self.server.config
        if "challenge" in cfg:
            self.challenge = cfg["challenge"][:32]
        else:
            self.challenge = "".join(random.SystemRandom().choice(string.ascii_letters + string.digits)
                                     for _ in range(32))

    def config(self):
        """The answers for this connection: the account's own keys over the top-level ones."""
        cfg = {k: v for k, v in self.server.config.items() if k != "accounts"}
        own = self.server.config.get("accounts", {}).get(self.account)
        if isinstance(own, dict):
            cfg.update((k, v) for k, v in own.items() if k not in ("challenge", "misbehave"))
        return cfg

    def read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.request.recv(n - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def handle(self):
        while True:
            header = self.read_exact(HEADER)
            if header is None:
                return
            seq = header[0] | (header[1] << 8)
            length, = struct.unpack(">H", header[6:8])
            msg_type, = struct.unpack(">I", header[16:20])
            sent = length
            if msg_type in (37, 22):
                sent = (length + 3) & ~3
            body = self.read_exact(max(sent - HEADER, 0))
            if body is None:
                return
            entry = {"type": msg_type, "seq": seq, "length": length, "sent": sent, "hex": (header + body).hex()}
            reply = self.answer(msg_type, header, body, entry)
            self.server.record(entry)
            if not self.send_reply(msg_type, seq, reply):
                return

    def send_reply(self, msg_type, seq, reply):
        if reply is None:
            return True
        rtype, rbody = reply
        mis = self.server.misbehaviour(msg_type)
        action = mis.get("action") if mis else None
        if action == "silent":
            self.request.settimeout(None)
            try:
                while self.request.recv(4096):
                    pass
            except OSError:
                pass
            return False
        if action == "close":
            self.request.close()
            return False
        if action == "vanish":
            stopper = threading.Thread(target=self.server.shutdown)
            stopper.start()
            stopper.join()
            self.server.socket.close()
            self.request.close()
            return False
        if action == "wrongtype":
            rtype = mis.get("reply", 99)
        if rtype in self.config().get("headeronly", []):
            rbody = b""
        length = HEADER + len(rbody)
        if action == "oversize":
            length = mis.get("length", 4000)
        data = bytes([seq & 0xFF, seq >> 8]) + struct.pack(">HHHIII", 1, 1, length & 0xFFFF, 0, 1, rtype) + rbody
        try:
            if action == "oversize":
                self.request.sendall(data[:HEADER] + bytes(100))
                while self.request.recv(4096):
                    pass
                return False
            if action == "slow":
                time.sleep(mis.get("ms", 500) / 1000.0)
            if action == "split":
                self.request.sendall(data[:12])
                time.sleep(mis.get("ms", 100) / 1000.0)
                self.request.sendall(data[12:])
            else:
                self.request.sendall(data)
        except OSError:
            return False
        return True

    def configured(self, key, default_reply):
        c = self.config().get(key, {})
        return c.get("reply", default_reply), c.get("sub", 0)

    def answer(self, msg_type, header, body, entry):
        if msg_type == 34:
            account = body[4:44].split(b"\0")[0].decode("latin-1")
            version = body[44:64].split(b"\0")[0].decode("latin-1")
            entry["account"] = account
            entry["version"] = version
            self.account = account
        elif msg_type == 37:
            self.account = body[:40].split(b"\0")[0].decode("latin-1")
        cfg = self.config()
        if msg_type == 34:
            rtype, sub = self.configured("patch", 36)
            if "version" in cfg and version != cfg["version"]:
                rtype = 35
            if rtype == 36:
                return 36, self.challenge.encode("latin-1") + bytes(36 - len(self.challenge))
            if rtype == 35:
                return 35, bytes(4)
            return rtype, text32(sub)
        if msg_type == 37:
            ok = self.check_login(body, entry)
            rtype, sub = self.configured("login" if ok else "badlogin", 14 if ok else 13)
            if not ok and "badlogin" not in cfg:
                sub = 1
            return rtype, self.login_body(rtype, sub)
        if msg_type == 20:
            entry["character"] = struct.unpack(">I", body[:4])[0]
            rtype, sub = self.configured("delete", 21)
            return rtype, bytes(4) if rtype == 21 else text32(sub)
        if msg_type == 22:
            entry["character"] = struct.unpack(">I", body[:4])[0]
            d = struct.unpack(">H", body[4:6])[0]
            entry["datasource"] = body[6:6 + d].decode("latin-1")
            rtype, sub = self.configured("play", 23)
            if rtype == 23:
                return 23, self.play_body()
            if rtype == 17:
                return 17, bytes(4)
            return rtype, text32(sub)
        return 99, bytes(4)

    def login_body(self, rtype, sub):
        cfg = self.config()
        if rtype == 14:
            return character_list(cfg.get("characters", []), cfg.get("expansion", 0))
        if rtype == 23:
            return self.play_body()
        if rtype == 78:
            a = cfg.get("active", {})
            return text32(a.get("wait", 30)) + character_info(a, a.get("info", 4))
        return text32(sub)

    def play_body(self):
        p = self.config().get("playdata", {})
        addr = socket.inet_aton(p.get("address", "127.0.0.1"))
        return (text32(p.get("id", 0)) + addr + struct.pack(">H", p.get("port", 0)) +
                text32(p.get("cookie1", 0)) + text32(p.get("cookie2", 0)))

    def check_login(self, body, entry):
        """Derives the key from the launcher's public value and checks what it encrypted."""
        account = body[:40].split(b"\0")[0].decode("latin-1")
        entry["account"] = account
        try:
            n, = struct.unpack(">I", body[40:44])
            key_text = body[44:44 + n].split(b"\0")[0].decode("ascii")
            public, cipher = key_text.split("-", 1)
            shared = pow(int(public, 16), self.server.exponent, self.server.modulus)
            plain = decrypt_hex(cipher, "%x" % shared).decode("latin-1")
        except (ValueError, struct.error, UnicodeDecodeError) as e:
            entry["check"] = "undecodable: %s" % e
            return False
        parts = plain.split("|", 2)
        if len(parts) != 3:
            entry["check"] = "bad plaintext"
            return False
        acc, challenge, password = parts
        entry["plainlength"] = len(plain)
        entry["cipherdigits"] = len(cipher)
        if acc != account:
            entry["check"] = "account differs"
        elif challenge != self.challenge:
            entry["check"] = "challenge differs"
        elif self.server.accounts.get(account) != password:
            entry["check"] = "wrong password"
        else:
            entry["check"] = "ok"
        return entry["check"] == "ok"


def read_accounts(path):
    accounts = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if ":" not in line:
                raise SystemExit("accounts file: no ':' in line %r" % line)
            account, password = line.split(":", 1)
            accounts[account] = password
    return accounts


def main():
    ap = argparse.ArgumentParser(description="Velmora demo login server (loopback only)")
    ap.add_argument("--accounts", required=True)
    ap.add_argument("--config")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--record")
    ap.add_argument("--private-exponent", default="%x" % DEMO_PRIVATE_EXPONENT)
    ap.add_argument("--modulus", default="%x" % DEMO_MODULUS)
    args = ap.parse_args()

    config = {}
    if args.config:
        with open(args.config) as f:
            config = json.load(f)
    own = config.get("accounts", {})
    if not isinstance(own, dict) or not all(isinstance(v, dict) for v in own.values()):
        raise SystemExit("config: \"accounts\" must map account names to objects")
    server = Server(args.port, read_accounts(args.accounts), config, args.record,
                    int(args.private_exponent, 16), int(args.modulus, 16))
    print("PORT %d" % server.server_address[1], flush=True)

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    def watch_stdin():
        try:
            while sys.stdin.buffer.read(1):
                pass
        except (OSError, ValueError):
            pass
        stop()

    if not os.isatty(0):
        threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever(poll_interval=0.1)
    server.server_close()
    sys.stdout.flush()
    # The input watcher may still sit in a read: leave without waiting for it.
    os._exit(0)


if __name__ == "__main__":
    main()
