#!/usr/bin/env python3
"""Times the real launcher's integrity check against md5sum on the same files.

    python3 bench/integrity/integrity_bench.py --build BUILD [--runs 5] [--memory-gib 4]
        [--cold] [--work DIR] [--keep]

A demo installation gets a mixed layout on top of its own files: four 128 MiB files,
32 of 8 MiB, 1,000 of 64 KiB and 1,000 of 4 KiB (about 836 MiB), all in the signed
checksum list. Every figure is the median of --runs runs, warm in the page cache:

  check        Velmora.exe headless at its default thread count, from the progress
               popup opening to its closing (read from the transcript through a pipe);
  start-check  the same run from the process start to the popup closing;
  md5sum 1     md5sum over every listed file in one process;
  md5sum all   the same split over all cores: xargs -P$(nproc) -n 16 md5sum;
  one core     Velmora.exe under taskset -c CPU against md5sum under the same taskset.

With --cold, the check and the split md5sum also run on files dropped from the page
cache first (posix_fadvise DONTNEED on each file, after its data is on disk).

Then the peak memory (VmHWM at the end of the check) of the launcher process itself, checking the mixed layout and a layout grown to --memory-gib GiB
with more 128 MiB files. The files live in a temporary folder (under /tmp unless --work
says otherwise) that is deleted at the end.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tools", "demo"))
import make_demo  # noqa: E402

MIB = 1 << 20
MIXED = [(4, 128 * MIB), (32, 8 * MIB), (1000, 64 * 1024), (1000, 4 * 1024)]


def write_files(inst, folder, count, size, start=0):
    """Writes count files of random bytes; returns their paths relative to inst."""
    rel = []
    base = os.path.join(inst, "client", "data", folder)
    os.makedirs(base, exist_ok=True)
    block = os.urandom(min(size, 8 * MIB))
    for i in range(start, start + count):
        name = os.path.join("client", "data", folder, "f%05d.bin" % i)
        with open(os.path.join(inst, name), "wb") as f:
            # Distinct bytes per file: a counter ahead of every block.
            left = size
            n = 0
            while left > 0:
                chunk = (b"%016x%08x" % (i, n)) + block[24:]
                chunk = chunk[:left]
                f.write(chunk)
                left -= len(chunk)
                n += 1
        rel.append(name)
    return rel


def sign(inst, build):
    ctx = make_demo.Context(inst, os.path.join(build, "Velmora.exe"), build)
    make_demo.step_checksums(ctx)


def listed_files(inst):
    with open(os.path.join(inst, "cd_image", "data", "launcher", "checksums.chk"), "rb") as f:
        lines = f.read().decode("latin-1").splitlines()
    return [line.rsplit(":", 1)[0] for line in lines if line and not line.startswith("#")]


def warm(inst, files):
    for rel in files:
        with open(os.path.join(inst, rel), "rb") as f:
            while f.read(8 * MIB):
                pass


def evict(inst, files):
    for rel in files:
        fd = os.open(os.path.join(inst, rel), os.O_RDONLY)
        try:
            os.fdatasync(fd)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


def vm_hwm_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class CheckRun:
    """One launcher start up to the end of its integrity check."""

    def __init__(self, inst, work, prefix=(), env_extra=None, timeout=300.0):
        fifo = os.path.join(work, "transcript.fifo")
        if os.path.exists(fifo):
            os.remove(fifo)
        os.mkfifo(fifo)
        script = os.path.join(work, "check-script.txt")
        with open(script, "w") as f:
            f.write("ok\nwait 30000\n")  # stays up, so its VmHWM can be read
        env = {k: v for k, v in os.environ.items() if not k.startswith("VELMORA")}
        env.update(VELMORA_UI="headless", VELMORA_UI_SCRIPT=script, VELMORA_UI_TRANSCRIPT=fifo)
        env.update(env_extra or {})
        self.opened = self.closed = None
        self.hwm_kib = 0
        start = time.perf_counter()
        proc = subprocess.Popen(list(prefix) + ["./Velmora.exe"], cwd=inst, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            with open(fifo, "rb") as transcript:
                for raw in transcript:
                    now = time.perf_counter()
                    line = raw.decode("utf-8", "replace")
                    if '"event":"popup"' not in line or '"template":140' not in line:
                        continue
                    event = json.loads(line)
                    if event.get("action") == "open" and self.opened is None:
                        self.opened = now
                    elif event.get("action") == "close" and self.opened is not None:
                        self.closed = now
                        self.hwm_kib = vm_hwm_kib(proc.pid)
                        break
                    if now - start > timeout:
                        break
        finally:
            proc.kill()
            proc.wait()
        if self.closed is None:
            raise RuntimeError("the launcher never finished its check")
        self.check = self.closed - self.opened
        self.total = self.closed - start


def timed(cmd, cwd, stdin_text=None):
    start = time.perf_counter()
    done = subprocess.run(cmd, cwd=cwd, input=stdin_text, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=stdin_text is not None)
    took = time.perf_counter() - start
    if done.returncode != 0:
        raise RuntimeError("%s failed: %s" % (cmd[0], done.stderr))
    return took


def first_start(inst, work):
    """The first start asks about connection reports; answer it outside the clock."""
    script = os.path.join(work, "first-script.txt")
    with open(script, "w") as f:
        f.write("ok\nno\nclose\n")
    env = {k: v for k, v in os.environ.items() if not k.startswith("VELMORA")}
    env.update(VELMORA_UI="headless", VELMORA_UI_SCRIPT=script,
               VELMORA_UI_TRANSCRIPT=os.path.join(work, "first.jsonl"))
    subprocess.run(["./Velmora.exe"], cwd=inst, env=env, timeout=300, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def med(xs):
    return statistics.median(xs)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True, help="build folder with Velmora.exe and tools/velmora-signer")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--memory-gib", type=float, default=4.0, help="size of the memory run (0: none)")
    ap.add_argument("--cold", action="store_true", help="also time both on files out of the page cache")
    ap.add_argument("--work", help="parent folder of the temporary installation (default: the system's)")
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    if args.runs < 5:
        sys.exit("integrity_bench: medians need at least five runs")
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="velmora-integrity-", dir=args.work)
    inst = os.path.join(work, "inst")
    try:
        subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "demo", "make_demo.py"), "--launcher",
                        os.path.join(build, "Velmora.exe"), "--build", build, inst], check=True,
                       stdout=subprocess.DEVNULL)
        # Nothing answers here, so a run that outlives its check does not wait on a server.
        with open(os.path.join(inst, "cd_image", "data", "launcher", "DimensionServer.url"), "w") as f:
            f.write("127.0.0.1:9/dim/\r\n")
        for n, (count, size) in enumerate(MIXED):
            write_files(inst, "mixed%d" % n, count, size)
        sign(inst, build)
        first_start(inst, work)
        files = listed_files(inst)
        total_mib = sum(os.path.getsize(os.path.join(inst, f)) for f in files) / MIB
        warm(inst, files)
        warm(inst, files)

        cpus = sorted(os.sched_getaffinity(0))
        one = cpus[-1]
        file_list = "\n".join(files) + "\n"
        rows = {k: [] for k in ("check", "start", "md5sum1", "md5sumall", "check1", "md5sum1core")}
        for _ in range(args.runs):
            r = CheckRun(inst, work)
            rows["check"].append(r.check)
            rows["start"].append(r.total)
            rows["md5sum1"].append(timed(["md5sum"] + files, inst))
            rows["md5sumall"].append(timed(["xargs", "-P%d" % len(cpus), "-n", "16", "md5sum"], inst, file_list))
            r1 = CheckRun(inst, work, prefix=["taskset", "-c", str(one)])
            rows["check1"].append(r1.check)
            rows["md5sum1core"].append(timed(["taskset", "-c", str(one), "md5sum"] + files, inst))

        print("%d files, %.0f MiB, warm; %d CPUs in the affinity mask; load %s" %
              (len(files), total_mib, len(cpus), " ".join("%.1f" % x for x in os.getloadavg())))
        print("medians of %d runs (seconds)" % args.runs)
        names = [("check", "launcher check, default threads"), ("start", "launcher start to end of check"),
                 ("md5sum1", "md5sum, one process"), ("md5sumall", "md5sum split over all cores (xargs -P)"),
                 ("check1", "launcher check, taskset -c %d" % one), ("md5sum1core", "md5sum, taskset -c %d" % one)]
        for key, label in names:
            xs = rows[key]
            print("  %-42s %7.3f   (min %.3f, max %.3f)" % (label, med(xs), min(xs), max(xs)))
        print("ratios of medians")
        print("  all cores: check / md5sum split       %5.2f   (target <= 0.80)" %
              (med(rows["check"]) / med(rows["md5sumall"])))
        print("  one core:  check / md5sum on the core %5.2f   (target <= 0.75)" %
              (med(rows["check1"]) / med(rows["md5sum1core"])))

        if args.cold:
            cold_check, cold_split = [], []
            for _ in range(args.runs):
                evict(inst, files)
                cold_check.append(CheckRun(inst, work).check)
                evict(inst, files)
                cold_split.append(timed(["xargs", "-P%d" % len(cpus), "-n", "16", "md5sum"], inst, file_list))
            warm(inst, files)
            print("cold cache, medians of %d runs (seconds)" % args.runs)
            print("  %-42s %7.3f" % ("launcher check, default threads", med(cold_check)))
            print("  %-42s %7.3f" % ("md5sum split over all cores (xargs -P)", med(cold_split)))

        def peak_run():
            # A launcher that was gone before its status could be read shows no VmHWM.
            for _ in range(3):
                run = CheckRun(inst, work)
                if run.hwm_kib > 0:
                    break
            return run

        mem = [("%.0f MiB" % total_mib, peak_run())]
        if args.memory_gib > 0:
            have = total_mib * MIB
            extra = max(0, int((args.memory_gib * (1 << 30) - have) // (128 * MIB)))
            write_files(inst, "memory", extra, 128 * MIB)
            sign(inst, build)
            files = listed_files(inst)
            warm(inst, files)
            total = sum(os.path.getsize(os.path.join(inst, f)) for f in files) / MIB
            mem.append(("%.0f MiB" % total, peak_run()))
        # VmHWM, read while the launcher still runs: the child's ru_maxrss would also count
        # the pages of the forked Python process before its exec.
        print("peak memory of the launcher process (headless, VmHWM at the end of the check)")
        for label, run in mem:
            print("  %-12s %6.1f MiB   check %.3f s" % (label, run.hwm_kib / 1024.0, run.check))
    finally:
        if args.keep:
            print("installation kept in", inst)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
