#!/usr/bin/env python3
"""Builds a complete demo installation of the Velmora launcher in a folder.

    python3 tools/demo/make_demo.py --launcher build/Velmora.exe --build build DEST

The installation is what a player's would hold: Velmora.exe at its root beside
VelmoraPatcher.exe, cd_image/ with the launcher's data, client/ with the game client.
The game client and the patcher are small stand-ins that record how they were started
(client-calls.log, patcher-calls.log at the installation root).

Each piece is one function in STEPS; a later piece of the demo world (servers, their
address files) adds its own function there.
"""

import argparse
import os
import shutil
import stat
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))

LOCAL_VERSION = "16.4.1"
SUPPORT_CONTACT = "support@velmora-online.test"
PRODUCT_SITE = "www.velmora-online.test"


def write(path, data, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode("utf-8") if isinstance(data, str) else data)
    if mode is not None:
        os.chmod(path, mode)


def crlf(lines):
    return "".join(line + "\r\n" for line in lines)


def launcher_data(ctx):
    return os.path.join(ctx.dest, "cd_image", "data", "launcher")


def find_tool(ctx, name):
    """A program built from tools/<name>, or None while it does not exist yet."""
    for candidate in (os.path.join(ctx.build, "tools", name, name), os.path.join(ctx.build, name)):
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    script = os.path.join(SOURCE, "tools", name, name + ".py")
    if os.path.isfile(script):
        return script
    return None


def run_tool(tool, args):
    cmd = ([sys.executable, tool] if tool.endswith(".py") else [tool]) + args
    subprocess.run(cmd, check=True)


# --- the pieces -------------------------------------------------------------------

def step_launcher(ctx):
    # A copy, not a link: the launcher looks for Rename.ini and PatchesUndo beside
    # its own executable, which must be the installation's.
    target = os.path.join(ctx.dest, "Velmora.exe")
    shutil.copy2(ctx.launcher, target)
    os.chmod(target, 0o755)


RECORDER = r'''#!/usr/bin/env python3
# Demo stand-in for {name}: records its command line and the demo environment.
import json, os, sys, time
here = os.path.dirname(os.path.abspath(__file__))
root = {root_expr}
entry = {{"program": "{name}", "argv": sys.argv[1:], "cwd": os.getcwd(),
         "env": {{k: v for k, v in os.environ.items() if k.startswith("VELMORA")}},
         "time": time.strftime("%H:%M:%S")}}
with open(os.path.join(root, "{log}"), "a") as f:
    f.write(json.dumps(entry) + "\n")
print("{name} started with:", " ".join(sys.argv[1:]))
'''


def step_patcher(ctx):
    write(os.path.join(ctx.dest, "VelmoraPatcher.exe"),
          RECORDER.format(name="VelmoraPatcher.exe", root_expr="here", log="patcher-calls.log"), 0o755)


def step_client(ctx):
    client = os.path.join(ctx.dest, "client")
    write(os.path.join(client, "version.id"), LOCAL_VERSION + "\n")
    write(os.path.join(client, "client.exe"),
          RECORDER.format(name="client.exe", root_expr="os.path.dirname(here)", log="client-calls.log"), 0o755)
    # The client's environment file: applied by the launcher before it becomes the client.
    write(os.path.join(client, "velmora.cfg"), crlf(["VELMORA_DEMO=1", "VELMORA_CACHE=%HOME%/velmora-cache"]))
    os.makedirs(os.path.join(client, "Prefs"), exist_ok=True)


def step_eula(ctx):
    write(os.path.join(ctx.dest, "velmora.eula"), crlf([
        "VELMORA ONLINE - DEMO INSTALLATION",
        "END USER LICENSE AGREEMENT",
        "",
        "This is the agreement of the demo installation. It grants you the right to run",
        "the launcher against the demo world on this computer, and nothing else.",
        "",
        "1. The demo world runs on this computer only.",
        "2. Accounts, characters and dimensions of the demo are made up.",
        "",
        "Questions: " + SUPPORT_CONTACT,
    ]))


def step_timeouts(ctx):
    write(os.path.join(launcher_data(ctx), "Timeouts.ini"), crlf([
        "# This file specifies the communication timeouts for Velmora.exe",
        "# Do not edit it by hand, click 'Settings' in Velmora.exe instead.",
        "#",
        "",
        "General=90",
        "Dimension=30",
        "Progressbg=0,0,0",
        "Progressfg=0,128,128",
    ]))


def step_preferences(ctx):
    src = os.path.join(SOURCE, "tools", "demo-data", "MainPrefs.xml")
    dst = os.path.join(ctx.dest, "cd_image", "Gui", "Default", "MainPrefs.xml")
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    shutil.copyfile(src, dst)


def bmp(width, height, pixel):
    """A 24-bit bottom-up bitmap; pixel(x, y) gives (r, g, b)."""
    row_size = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + data


def ico(size, pixel):
    """A 32-bit icon of one image; pixel(x, y) gives (r, g, b, a)."""
    xor = bytearray()
    for y in range(size - 1, -1, -1):
        for x in range(size):
            r, g, b, a = pixel(x, y)
            xor += bytes((b, g, r, a))
    and_row = ((size + 31) // 32) * 4
    mask = b"\0" * (and_row * size)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = info + bytes(xor) + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 22) + image


def step_skins(ctx):
    skins = os.path.join(launcher_data(ctx), "skins")
    os.makedirs(skins, exist_ok=True)
    skingen = find_tool(ctx, "skingen")
    if skingen:
        run_tool(skingen, [skins])
        return
    # Until the skin generator is built: a plain night-blue skin.
    write(os.path.join(skins, "bg.bmp"),
          bmp(640, 480, lambda x, y: (10 + y * 30 // 480, 20 + y * 40 // 480, 60 + y * 80 // 480)))
    write(os.path.join(skins, "prg.bmp"), bmp(64, 16, lambda x, y: (0, 96 + (x * 64) // 64, 128)))
    write(os.path.join(skins, "btn.ico"),
          ico(32, lambda x, y: (220, 180, 60, 255) if (x - 16) ** 2 + (y - 16) ** 2 < 196 else (0, 0, 0, 0)))


def step_checksums(ctx):
    signer = find_tool(ctx, "signer")
    if not signer:
        print("make_demo: tools/signer is not built yet; no checksum list", file=sys.stderr)
        return
    run_tool(signer, ["--installation", ctx.dest, "--out", launcher_data(ctx)])


def step_site(ctx):
    lines = [
        "# Site settings of the demo world",
        "SupportContact=" + SUPPORT_CONTACT,
        "ProductSite=" + PRODUCT_SITE,
    ]
    key = os.path.join(launcher_data(ctx), "tarvex.pub")
    if os.path.isfile(key):
        import hashlib
        with open(key, "rb") as f:
            lines.append("KeyDigest=" + hashlib.md5(f.read()).hexdigest())
    lines += ctx.site_extra
    write(os.path.join(launcher_data(ctx), "Site.ini"), crlf(lines))


# Order matters where a piece reads another's output: the checksum list covers the
# files written before it, and Site.ini carries the digest of the signer's key.
STEPS = [step_launcher, step_patcher, step_client, step_eula, step_timeouts, step_preferences, step_skins,
         step_checksums, step_site]


class Context:
    def __init__(self, dest, launcher, build):
        self.dest = dest
        self.launcher = launcher
        self.build = build
        self.site_extra = []  # more Key=Value lines for Site.ini


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("dest", help="folder of the new installation (emptied first)")
    ap.add_argument("--launcher", required=True, help="the built Velmora.exe")
    ap.add_argument("--build", required=True, help="the build folder (for the tools)")
    args = ap.parse_args()
    dest = os.path.abspath(args.dest)
    if os.path.exists(dest):
        shutil.rmtree(dest)
    os.makedirs(dest)
    ctx = Context(dest, os.path.abspath(args.launcher), os.path.abspath(args.build))
    for step in STEPS:
        step(ctx)
    print(dest)


if __name__ == "__main__":
    main()
