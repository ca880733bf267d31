#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times the launcher from its start to the main window and to the dimension list.

    python3 bench/startup/startup_bench.py --build BUILD [--baseline OTHER_BUILD] [--runs N] [--no-wx] [--keep]

Figures, each the median of N runs on a demo installation (with --baseline, one for each
build, their runs taken in turn, and the median of the differences of the pairs):
  first state the headless main window answers its first `dump` (the window is live);
  wx mapped   the wx main window is mapped on a private Xvfb, demo world running
              (`nonda`, so no agreement window comes first; bench_map_wait watches the
              X server for the window's map);
  demo world  the demo world's servers run on 127.0.0.1 (started before the clock
              starts); the list is shown when the dimension box is visible and filled.
  no network  DimensionServer.url names a closed port and the local copy of the list
              is there: the list is known when the cached-data warning appears, so this
              is the launcher's own cost (start-up, EULA, integrity check, window set-up).
The time runs from starting Velmora.exe to the transcript line that shows it.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))


def write_script(path, lines):
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def timed_run(inst, script, transcript, done, timeout=20.0):
    """Starts the launcher and returns the seconds until done(line) holds for a transcript line."""
    if os.path.exists(transcript):
        os.remove(transcript)
    env = dict(os.environ, VELMORA_UI="headless", VELMORA_UI_SCRIPT=script, VELMORA_UI_TRANSCRIPT=transcript)
    start = time.perf_counter()
    proc = subprocess.Popen(["./Velmora.exe"], cwd=inst, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen = 0
    result = None
    try:
        while time.perf_counter() - start < timeout and result is None:
            try:
                with open(transcript, "rb") as f:
                    f.seek(seen)
                    chunk = f.read()
            except FileNotFoundError:
                chunk = b""
            if chunk:
                text = chunk.decode("utf-8", "replace")
                complete = text[: text.rfind("\n") + 1]
                seen += len(complete.encode("utf-8"))
                for line in complete.splitlines():
                    if done(line):
                        result = time.perf_counter() - start
                        break
            if proc.poll() is not None and result is None and not chunk:
                break
            time.sleep(0.002)
    finally:
        proc.kill()
        proc.wait()
    if result is None:
        raise RuntimeError("the launcher never showed it; transcript: " + transcript)
    return result


def first_state(line):
    return '"event":"state"' in line and '"template":102' in line


def list_shown(line):
    if '"event":"state"' not in line:
        return False
    box = json.loads(line)["controls"].get("1008", {})
    return box.get("visible") and len(box.get("items", [])) > 1


def cached_warning(line):
    return '"event":"message"' in line and "Using cached data." in line


class XServer:
    """A private Xvfb for the wx figure."""

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        try:
            while not number.endswith(b"\n"):
                chunk = os.read(read_fd, 64)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        finally:
            os.close(read_fd)
        self.display = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(10)


def wx_mapped_once(waiter, display, inst):
    """Seconds until the wx main window is mapped."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("VELMORA")}
    env.update(DISPLAY=display, VELMORA_UI="wx")
    env.pop("WAYLAND_DISPLAY", None)
    done = subprocess.run([waiter, "Velmora Online", "20000", "--", "./Velmora.exe", "nonda"], cwd=inst,
                          env=env, capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise RuntimeError("bench_map_wait: " + done.stderr)
    return int(done.stdout.strip()) / 1000.0


class Subject:
    """One build's demo installation, with its own demo world while that runs."""

    def __init__(self, name, build, work):
        self.name = name
        self.build = build
        self.work = os.path.join(work, name)
        os.makedirs(self.work)
        self.inst = os.path.join(self.work, "inst")
        self.script = os.path.join(self.work, "script.txt")
        self.transcript = os.path.join(self.work, "transcript.jsonl")
        self.world = None
        subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "demo", "make_demo.py"), "--launcher",
                        os.path.join(build, "Velmora.exe"), "--build", build, self.inst], check=True,
                       stdout=subprocess.DEVNULL)

    def start_world(self):
        ports = os.path.join(self.work, "ports.json")
        # Its chatter (a launcher stopped in the middle of a request) goes to a file.
        with open(os.path.join(self.work, "demoworld.log"), "w") as log:
            self.world = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tools", "demoworld", "demoworld.py"),
                                           "--installation", self.inst, "--ports-file", ports],
                                          stdout=log, stderr=subprocess.STDOUT)
        deadline = time.time() + 10
        while not os.path.exists(ports) and time.time() < deadline:
            time.sleep(0.01)
        # The first start asks about connection reports; answer it once, outside the clock.
        write_script(self.script, ["ok", "no", "wait 1500", "close"])
        env = dict(os.environ, VELMORA_UI="headless", VELMORA_UI_SCRIPT=self.script,
                   VELMORA_UI_TRANSCRIPT=self.transcript)
        subprocess.run(["./Velmora.exe"], cwd=self.inst, env=env, check=True, timeout=30, stderr=subprocess.DEVNULL)

    def stop_world(self):
        if self.world:
            self.world.send_signal(signal.SIGTERM)
            self.world.wait(10)
            self.world = None

    def go_offline(self):
        # No server: the address file names port 9, where nothing listens.
        with open(os.path.join(self.inst, "cd_image", "data", "launcher", "DimensionServer.url"), "w") as f:
            f.write("127.0.0.1:9/dim/\r\n")

    def timed(self, lines, done):
        write_script(self.script, lines)
        return timed_run(self.inst, self.script, self.transcript, done)


def paired(subjects, runs, one):
    """Times every subject once per round, the order turning round by round, so that a
    slow moment of the machine falls on both alike."""
    times = [[] for _ in subjects]
    for r in range(runs):
        order = list(range(len(subjects)))
        if r % 2:
            order.reverse()
        for i in order:
            times[i].append(one(subjects[i]))
    return times


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True, help="build folder with Velmora.exe and tools/velmora-signer")
    ap.add_argument("--baseline", help="another build folder, timed in turn with --build (paired runs)")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--no-wx", action="store_true", help="skip the figure under Xvfb")
    ap.add_argument("--keep", action="store_true", help="keep the temporary installations")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    waiter = os.path.join(build, "bench", "startup", "bench_map_wait")
    if not args.no_wx and not os.access(waiter, os.X_OK):
        sys.exit(waiter + " is missing; build the target bench_map_wait")
    work = tempfile.mkdtemp(prefix="velmora-startup-")
    try:
        subjects = [Subject("build", build, work)]
        if args.baseline:
            subjects.append(Subject("baseline", os.path.abspath(args.baseline), work))
        figures = []
        try:
            for s in subjects:
                s.start_world()
            figures.append(("first state", paired(subjects, args.runs, lambda s: s.timed(["ok", "dump"], first_state))))
            if not args.no_wx:
                with XServer() as x:
                    for s in subjects:  # the first start warms the toolkit's caches, untimed
                        wx_mapped_once(waiter, x.display, s.inst)
                    figures.append(("wx mapped", paired(subjects, args.runs,
                                                        lambda s: wx_mapped_once(waiter, x.display, s.inst))))
            figures.append(("demo world", paired(subjects, args.runs,
                                                 lambda s: s.timed(["ok"] + ["wait 2", "dump"] * 4000, list_shown))))
        finally:
            for s in subjects:
                s.stop_world()
        for s in subjects:
            s.go_offline()
        figures.append(("no network", paired(subjects, args.runs,
                                             lambda s: s.timed(["ok", "wait 20000", "ok"], cached_warning))))

        def summary(xs):
            return "median %6.0f ms   min %6.0f ms   max %6.0f ms" % (
                statistics.median(xs) * 1000, min(xs) * 1000, max(xs) * 1000)
        if len(subjects) == 1:
            for name, (xs,) in figures:
                print("%-11s %s   (%d runs)" % (name, summary(xs), len(xs)))
        else:
            print("build    %s\nbaseline %s\n%d paired runs each" % (subjects[0].build, subjects[1].build, args.runs))
            for name, (xs, base) in figures:
                diff = statistics.median([a - b for a, b in zip(xs, base)]) * 1000
                print("%-11s build    %s" % (name, summary(xs)))
                print("%-11s baseline %s" % ("", summary(base)))
                print("%-11s build - baseline, median of the pairs %+6.0f ms" % ("", diff))
    finally:
        if args.keep:
            print("installations kept in", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
