#!/usr/bin/env python3
"""Checks a velmora-support --json report against its interface: every line one JSON
object with exactly the names scripts rely on, the summary last.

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
    for n, (text, obj) in enumerate(lines[:-1], 1):
        base = {"check", "target", "ok", "ms", "detail"}
        want = base | {"name", "host", "port", "error"} if obj.get("check") == "dimension" else base
        if set(obj) != want:
            fail(n, text, "names %s" % sorted(obj))
        if obj["check"] not in kinds or not isinstance(obj["ok"], bool) or not isinstance(obj["ms"], (int, float)):
            fail(n, text, "values")
        if obj["check"] == "dimension" and (obj["error"] is None) != obj["ok"]:
            fail(n, text, "error null exactly when the connect worked")
    text, obj = lines[-1]
    s = obj.get("summary")
    if set(obj) != {"summary"} or set(s) != {"ok", "failed"}:
        fail(len(lines), text, "summary names")
    ok = sum(1 for _, o in lines[:-1] if o["ok"])
    if s["ok"] != ok or s["failed"] != len(lines) - 1 - ok:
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
