#!/usr/bin/env python3
"""Times the launcher from its start to the main window and to the dimension list.

    python3 bench/startup/startup_bench.py --build BUILD [--runs N] [--no-wx] [--keep]

Figures, each the median of N runs on a demo installation:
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


def wx_mapped(build, inst, runs):
    """Milliseconds until the wx main window is mapped, on a private X server."""
    waiter = os.path.join(build, "bench", "startup", "bench_map_wait")
    if not os.access(waiter, os.X_OK):
        raise RuntimeError(waiter + " is missing; build the target bench_map_wait")
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    try:
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_fd, 64)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        display = ":" + number.decode().strip()
        os.close(read_fd)
        env = {k: v for k, v in os.environ.items() if not k.startswith("VELMORA")}
        env.update(DISPLAY=display, VELMORA_UI="wx")
        env.pop("WAYLAND_DISPLAY", None)
        times = []
        for _ in range(runs + 1):  # the first one warms the toolkit's caches, untimed
            done = subprocess.run([waiter, "Velmora Online", "20000", "--", "./Velmora.exe", "nonda"], cwd=inst,
                                  env=env, capture_output=True, text=True, timeout=60)
            if done.returncode != 0:
                raise RuntimeError("bench_map_wait: " + done.stderr)
            times.append(int(done.stdout.strip()) / 1000.0)
        return times[1:]
    finally:
        xvfb.terminate()
        xvfb.wait(10)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True, help="build folder with Velmora.exe and tools/velmora-signer")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--no-wx", action="store_true", help="skip the figure under Xvfb")
    ap.add_argument("--keep", action="store_true", help="keep the temporary installation")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="velmora-startup-")
    inst = os.path.join(work, "inst")
    try:
        subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "demo", "make_demo.py"), "--launcher",
                        os.path.join(build, "Velmora.exe"), "--build", build, inst], check=True,
                       stdout=subprocess.DEVNULL)
        script = os.path.join(work, "script.txt")
        transcript = os.path.join(work, "transcript.jsonl")
        ports = os.path.join(work, "ports.json")
        world = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tools", "demoworld", "demoworld.py"),
                                  "--installation", inst, "--ports-file", ports])
        try:
            deadline = time.time() + 10
            while not os.path.exists(ports) and time.time() < deadline:
                time.sleep(0.01)
            # The first start asks about connection reports; answer it once, outside the clock.
            write_script(script, ["ok", "no", "wait 1500", "close"])
            env = dict(os.environ, VELMORA_UI="headless", VELMORA_UI_SCRIPT=script, VELMORA_UI_TRANSCRIPT=transcript)
            subprocess.run(["./Velmora.exe"], cwd=inst, env=env, check=True, timeout=30, stderr=subprocess.DEVNULL)

            write_script(script, ["ok", "dump"])
            live = [timed_run(inst, script, transcript, first_state) for _ in range(args.runs)]
            mapped = [] if args.no_wx else wx_mapped(build, inst, args.runs)
            write_script(script, ["ok"] + ["wait 2", "dump"] * 4000)
            online = [timed_run(inst, script, transcript, list_shown) for _ in range(args.runs)]
        finally:
            world.send_signal(signal.SIGTERM)
            world.wait(10)

        # No server: the address file names port 9, where nothing listens.
        with open(os.path.join(inst, "cd_image", "data", "launcher", "DimensionServer.url"), "w") as f:
            f.write("127.0.0.1:9/dim/\r\n")
        write_script(script, ["ok", "wait 20000", "ok"])
        offline = [timed_run(inst, script, transcript, cached_warning) for _ in range(args.runs)]

        def show(name, xs):
            print("%-11s median %6.0f ms   min %6.0f ms   max %6.0f ms   (%d runs)" %
                  (name, statistics.median(xs) * 1000, min(xs) * 1000, max(xs) * 1000, len(xs)))
        show("first state", live)
        if mapped:
            show("wx mapped", mapped)
        show("demo world", online)
        show("no network", offline)
    finally:
        if args.keep:
            print("installation kept in", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
