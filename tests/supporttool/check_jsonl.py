#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks a velmora-support --json report against its interface: every line one JSON
object with exactly the names scripts rely on, the summary last (diagnose: the header
first, the verdict before the summary).

    check_jsonl.py verify|diagnose FILE
"""
import json
import re
import sys

HEX = re.compile(r"^[0-9a-f]{32}$")


def fail(n, line, why):
    sys.exit("line %d: %s\n  %s" % (n, why, line))


def check_verify(lines):
    for n, (text, obj) in enumerate(lines[:-1], 1):
        if set(obj) != {"path", "expected", "actual", "outcome"}:
            fail(n, text, "names %s" % sorted(obj))
        if obj["outcome"] not in ("ok", "mismatch", "missing", "unreadable"):
            fail(n, text, "outcome")
        if not (obj["actual"] is None or HEX.match(obj["actual"])):
            fail(n, text, "actual")
        if (obj["actual"] is None) != (obj["outcome"] in ("missing", "unreadable")):
            fail(n, text, "actual null exactly for a file not read")
    text, obj = lines[-1]
    s = obj.get("summary")
    if set(obj) != {"summary"} or set(s) != {"key", "signature", "files", "ok", "problems", "bytes", "seconds"}:
        fail(len(lines), text, "summary names")
    if s["key"] not in ("ok", "mismatch", "missing") or s["signature"] not in ("ok", "bad", "missing"):
        fail(len(lines), text, "summary words")
    if s["files"] != len(lines) - 1 or s["ok"] + s["problems"] != s["files"]:
        fail(len(lines), text, "summary counts")


def check_diagnose(lines):
    kinds = ("dimension-list", "dimension", "page", "patch-server")
    text, obj = lines[0]
    h = obj.get("header")
    if set(obj) != {"header"} or set(h) != {"tool", "installation", "client_version", "timeouts", "proxies"}:
        fail(1, text, "header names")
    if set(h["timeouts"]) != {"dimension_s", "general_s", "source", "cap_s"} or not isinstance(h["proxies"], dict):
        fail(1, text, "header timeouts and proxies")
    checks = lines[1:-2]
    for n, (text, obj) in enumerate(checks, 2):
        base = {"check", "target", "ok", "ms", "detail"}
        dim = base | {"name", "host", "port", "error", "lookup_ms", "samples"}
        want = dim if obj.get("check") == "dimension" else base
        if set(obj) != want:
            fail(n, text, "names %s" % sorted(obj))
        if obj["check"] not in kinds or not isinstance(obj["ok"], bool) or not isinstance(obj["ms"], (int, float)):
            fail(n, text, "values")
        if obj["check"] == "dimension":
            if (obj["error"] is None) != obj["ok"]:
                fail(n, text, "error null exactly when the connect worked")
            s = obj["samples"]
            if set(s) != {"sent", "lost", "lost_share", "min_ms", "mean_ms", "max_ms"} or not 0 <= s["lost"] <= s["sent"]:
                fail(n, text, "samples")
            if (s["min_ms"] is None) != (s["lost"] == s["sent"]):
                fail(n, text, "times null exactly when every sample was lost")
            if s["min_ms"] is not None and not s["min_ms"] <= s["mean_ms"] <= s["max_ms"]:
                fail(n, text, "min <= mean <= max")
            if obj["ok"] != (s["lost"] < s["sent"]):
                fail(n, text, "ok exactly when a sample connected")
    text, obj = lines[-2]
    v = obj.get("verdict")
    if set(obj) != {"verdict"} or set(v) != {"code", "text"} or not v["text"]:
        fail(len(lines) - 1, text, "verdict")
    text, obj = lines[-1]
    s = obj.get("summary")
    if set(obj) != {"summary"} or set(s) != {"ok", "failed", "seconds"}:
        fail(len(lines), text, "summary names")
    ok = sum(1 for _, o in checks if o["ok"])
    if s["ok"] != ok or s["failed"] != len(checks) - ok:
        fail(len(lines), text, "summary counts")


def main():
    kind, path = sys.argv[1], sys.argv[2]
    lines = []
    with open(path, encoding="utf-8") as f:
        for n, text in enumerate(f.read().splitlines(), 1):
            try:
                obj = json.loads(text)
            except ValueError as e:
                fail(n, text, "not JSON: %s" % e)
            if not isinstance(obj, dict):
                fail(n, text, "not an object")
            lines.append((text, obj))
    if not lines:
        sys.exit("no lines")
    {"verify": check_verify, "diagnose": check_diagnose}[kind](lines)


if __name__ == "__main__":
    main()
