#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times the real launcher's integrity check against md5sum and the floor, in one run.

    python3 bench/integrity/integrity_bench.py --build BUILD [--runs 5] [--cold]
        [--layouts mixed,small20k,small100k] [--memory 1000,10000,100000] [--work DIR] [--keep]

Layouts, each a demo installation with these files on top of its own, all in the signed
checksum list:
  mixed      4 x 128 MiB, 32 x 8 MiB, 1,000 x 64 KiB and 1,000 x 4 KiB (about 836 MiB);
  small20k   20,000 x 4 KiB;
  small100k  100,000 x 4 KiB.
Per layout, each figure is the median of --runs rounds, its min and max beside it; in a
round every subject runs once, their order turned round by round, so a busy moment of a
shared machine falls on all of them alike:
  launcher            Velmora.exe headless, all cores, from the progress popup opening to
                      its closing (read from the transcript through a pipe);
  md5sum balanced     one md5sum process per core (nproc of them, all started at once),
                      the files dealt out by bytes, largest first, each to the process
                      with the fewest bytes so far; from the first start to the last end;
  launcher, 1 core    Velmora.exe under taskset -c CPU;
  md5sum, 1 core      md5sum over every file under the same taskset (xargs splits the
                      command line when it would be too long);
  floor               the larger of: the biggest file at one core's scalar MD5 rate, and
                      all bytes over all cores at the vector lanes' rate (both rates from
                      bench_md5_rate, measured in the same run).
Warm: the files are in the page cache. With --cold, the launcher and balanced md5sum also
run on files dropped from the page cache first: posix_fadvise(POSIX_FADV_DONTNEED) on
every file after fdatasync (not drop_caches: the machine is shared).

Then the peak memory (VmHWM read at the end of the check, the process still running) of
the headless launcher with 1,000, 10,000 and 100,000 listed files of 4 KiB (--memory).
The files live in a temporary folder (under /tmp unless --work says otherwise) that is
deleted at the end.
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
KIB = 1 << 10
LAYOUTS = {
    "mixed": [(4, 128 * MIB), (32, 8 * MIB), (1000, 64 * KIB), (1000, 4 * KIB)],
    "small20k": [(20000, 4 * KIB)],
    "small100k": [(100000, 4 * KIB)],
}


def write_files(inst, folder, count, size):
    """Writes count files of distinct bytes; returns their paths relative to inst."""
    base = os.path.join(inst, "client", "data", folder)
    os.makedirs(base, exist_ok=True)
    block = os.urandom(min(size, 8 * MIB))
    for i in range(count):
        with open(os.path.join(base, "f%06d.bin" % i), "wb") as f:
            left, n = size, 0
            while left > 0:
                # A counter ahead of every block keeps the files apart.
                chunk = ((b"%016x%08x" % (i, n)) + block[24:])[:left]
                f.write(chunk)
                left -= len(chunk)
                n += 1


def make_installation(work, name, build, layout):
    inst = os.path.join(work, name)
    subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "demo", "make_demo.py"), "--launcher",
                    os.path.join(build, "Velmora.exe"), "--build", build, inst], check=True,
                   stdout=subprocess.DEVNULL)
    # Nothing answers here, so a run that outlives its check does not wait on a server.
    with open(os.path.join(inst, "cd_image", "data", "launcher", "DimensionServer.url"), "w") as f:
        f.write("127.0.0.1:9/dim/\r\n")
    for n, (count, size) in enumerate(layout):
        write_files(inst, "set%d" % n, count, size)
    # The demo's own files and the new folders, which the signer walks itself (a hundred
    # thousand names do not fit on one command line).
    listing = os.path.join(inst, "cd_image", "data", "launcher", "checksums.chk")
    paths = listed_files(inst) + [os.path.join("client", "data", "set%d" % n) for n in range(len(layout))]
    ctx = make_demo.Context(inst, os.path.join(build, "Velmora.exe"), build)
    make_demo.quiet([make_demo.signer(ctx), "list", inst, listing] + paths)
    make_demo.quiet([make_demo.signer(ctx), "sign", os.path.join(make_demo.key_folder(ctx), "tarvex.key"), listing])
    first_start(inst, work)
    return inst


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

    def __init__(self, inst, work, prefix=(), timeout=300.0):
        fifo = os.path.join(work, "transcript.fifo")
        if os.path.exists(fifo):
            os.remove(fifo)
        os.mkfifo(fifo)
        script = os.path.join(work, "check-script.txt")
        with open(script, "w") as f:
            f.write("ok\nwait 30000\n")  # stays up, so its VmHWM can be read
        env = {k: v for k, v in os.environ.items() if not k.startswith("VELMORA")}
        env.update(VELMORA_UI="headless", VELMORA_UI_SCRIPT=script, VELMORA_UI_TRANSCRIPT=fifo)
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


def balanced_bins(inst, files, bins):
    """Files dealt out by bytes, largest first, each to the bin with the fewest bytes."""
    sized = sorted(((os.path.getsize(os.path.join(inst, f)), f) for f in files), reverse=True)
    loads = [[0, []] for _ in range(bins)]
    for size, f in sized:
        low = min(loads, key=lambda b: b[0])
        low[0] += size
        low[1].append(f)
    return [b[1] for b in loads if b[1]]


def md5sum_balanced(inst, bins):
    start = time.perf_counter()
    procs = [subprocess.Popen(["md5sum"] + b, cwd=inst, stdout=subprocess.DEVNULL) for b in bins]
    for p in procs:
        if p.wait() != 0:
            raise RuntimeError("md5sum failed")
    return time.perf_counter() - start


def md5sum_one_core(inst, cpu, file_list):
    start = time.perf_counter()
    done = subprocess.run(["taskset", "-c", str(cpu), "xargs", "-d", "\n", "md5sum"], cwd=inst,
                          input=file_list, text=True, stdout=subprocess.DEVNULL)
    if done.returncode != 0:
        raise RuntimeError("md5sum failed")
    return time.perf_counter() - start


def md5_rates(build):
    out = subprocess.run([os.path.join(build, "bench", "integrity", "bench_md5_rate")], check=True,
                         capture_output=True, text=True).stdout
    rates = dict(line.split() for line in out.splitlines())
    return float(rates["alone"]), float(rates["lanes"])


def interleaved(runs, subjects):
    """Every subject once per round, the order turned round by round."""
    times = {name: [] for name, _ in subjects}
    for r in range(runs):
        order = subjects if r % 2 == 0 else list(reversed(subjects))
        for name, run in order:
            times[name].append(run())
    return times


def summary(xs):
    return "%8.3f  (min %.3f, max %.3f)" % (statistics.median(xs), min(xs), max(xs))


def bench_layout(name, inst, work, args, build, cpus):
    files = listed_files(inst)
    sizes = [os.path.getsize(os.path.join(inst, f)) for f in files]
    total, biggest = sum(sizes), max(sizes)
    bins = balanced_bins(inst, files, len(cpus))
    one = cpus[-1]
    file_list = "\n".join(files) + "\n"
    warm(inst, files)
    warm(inst, files)
    subjects = [
        ("launcher", lambda: CheckRun(inst, work).check),
        ("md5sum balanced", lambda: md5sum_balanced(inst, bins)),
        ("launcher, 1 core", lambda: CheckRun(inst, work, prefix=["taskset", "-c", str(one)]).check),
        ("md5sum, 1 core", lambda: md5sum_one_core(inst, one, file_list)),
        ("rates", lambda: md5_rates(build)),
    ]
    t = interleaved(args.runs, subjects)
    alone = statistics.median(a for a, _ in t["rates"])
    lanes = statistics.median(b for _, b in t["rates"])
    floor = max(biggest / alone, total / (len(cpus) * lanes))
    print("\n%s: %d files, %.0f MiB, biggest %.1f MiB; %d CPUs; load %s" % (
        name, len(files), total / MIB, biggest / MIB, len(cpus), " ".join("%.1f" % x for x in os.getloadavg())))
    print("  one core: scalar MD5 %.0f MB/s, vector lanes %.0f MB/s; floor %.3f s" % (alone / 1e6, lanes / 1e6, floor))
    print("  warm, seconds, median of %d" % args.runs)
    for key in ("launcher", "md5sum balanced", "launcher, 1 core", "md5sum, 1 core"):
        print("    %-20s %s" % (key, summary(t[key])))
    med = {k: statistics.median(v) for k, v in t.items() if k != "rates"}
    print("  ratios of medians")
    print("    all cores: launcher / md5sum balanced  %5.2f" % (med["launcher"] / med["md5sum balanced"]))
    print("    one core:  launcher / md5sum           %5.2f" % (med["launcher, 1 core"] / med["md5sum, 1 core"]))
    print("    all cores: launcher / floor            %5.2f" % (med["launcher"] / floor))
    if args.cold:
        def cold(run):
            evict(inst, files)
            return run()
        c = interleaved(args.runs, [("launcher", lambda: cold(lambda: CheckRun(inst, work).check)),
                                    ("md5sum balanced", lambda: cold(lambda: md5sum_balanced(inst, bins)))])
        warm(inst, files)
        print("  cold (posix_fadvise DONTNEED per file), seconds, median of %d" % args.runs)
        for key in ("launcher", "md5sum balanced"):
            print("    %-20s %s" % (key, summary(c[key])))
        print("    all cores: launcher / md5sum balanced  %5.2f" %
              (statistics.median(c["launcher"]) / statistics.median(c["md5sum balanced"])))
    sys.stdout.flush()


def peak_run(inst, work):
    # A launcher that was gone before its status could be read shows no VmHWM.
    for _ in range(3):
        run = CheckRun(inst, work)
        if run.hwm_kib > 0:
            return run
    return run


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True, help="build folder with Velmora.exe, tools/velmora-signer and bench_md5_rate")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--cold", action="store_true", help="also time on files out of the page cache")
    ap.add_argument("--layouts", default="mixed,small20k,small100k")
    ap.add_argument("--memory", default="1000,10000,100000", help="listed 4 KiB files of the memory runs ('' none)")
    ap.add_argument("--work", help="parent folder of the temporary installations (default: the system's)")
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    if args.runs < 5:
        sys.exit("integrity_bench: medians need at least five runs")
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="velmora-integrity-", dir=args.work)
    cpus = sorted(os.sched_getaffinity(0))
    try:
        made = {}
        for name in [n for n in args.layouts.split(",") if n]:
            inst = make_installation(work, name, build, LAYOUTS[name])
            made[name] = inst
            bench_layout(name, inst, work, args, build, cpus)
        counts = [int(n) for n in args.memory.split(",") if n]
        if counts:
            print("\npeak memory of the launcher process (headless, VmHWM at the end of the check)")
        peaks = []
        for count in counts:
            reuse = {20000: "small20k", 100000: "small100k"}.get(count)
            inst = made.get(reuse) or make_installation(work, "memory%d" % count, build, [(count, 4 * KIB)])
            files = listed_files(inst)
            warm(inst, files)
            runs = [peak_run(inst, work) for _ in range(3)]
            hwm = sorted(r.hwm_kib for r in runs)
            print("  %7d listed files  %6.1f MiB   (min %.1f, max %.1f of 3)" %
                  (len(files), statistics.median(hwm) / 1024.0, hwm[0] / 1024.0, hwm[-1] / 1024.0))
            sys.stdout.flush()
            peaks.append((len(files), statistics.median(hwm)))
            if inst not in made.values() and not args.keep:
                shutil.rmtree(inst, ignore_errors=True)
        if len(peaks) > 1:
            # Flat means this stays near zero: what each further listed file costs.
            (n0, m0), (n1, m1) = peaks[0], peaks[-1]
            print("  growth %d -> %d files: %+.1f MiB, %+.1f bytes per listed file" %
                  (n0, n1, (m1 - m0) / 1024.0, (m1 - m0) * 1024.0 / max(1, n1 - n0)))
    finally:
        if args.keep:
            print("installations kept in", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
