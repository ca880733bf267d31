#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds a complete demo installation of the Velmora launcher in a folder.

    python3 tools/demo/make_demo.py --launcher build/Velmora.exe --build build [--keep]
        [--strip DEBUG_DIR] [--keys KEY_DIR] DEST

The installation is what a player's would hold: Velmora.exe at its root beside its
window modules velmora-wx.so and velmora-wx-web.so (the page views), the support tool
velmora-support and VelmoraPatcher.exe,
cd_image/ with the launcher's data,
client/ with the game client.
The game client and the patcher are small stand-ins that record how they were started
(client-calls.log, with the password masked, and patcher-calls.log at the installation
root); the client also shows the login it received in its terminal.

With --strip the programs go in stripped, their debug information kept apart under
DEBUG_DIR/.build-id/ (where gdb looks for it, with --add-gnu-debuglink beside): the
integrity check hashes every program file at each start.

Each piece is one function in STEPS; a later piece of the demo world (servers, their
address files) adds its own function there.
"""

import argparse
import os
import shutil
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


def quiet(cmd):
    """Runs cmd; its chatter is shown only when it fails."""
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stdout + done.stderr)
        sys.exit("make_demo: failed: " + " ".join(cmd))
    return done.stdout


def build_id(path):
    """The program's GNU build id in hex, or None."""
    out = quiet(["readelf", "--notes", path])
    for line in out.splitlines():
        if "Build ID:" in line:
            return line.split("Build ID:", 1)[1].strip()
    return None


def copy_program(ctx, src, dst):
    """Copies a program or module; with --strip, stripped, its debug information under
    ctx.strip/.build-id/XX/REST.debug."""
    if not ctx.strip:
        shutil.copy2(src, dst)
        return
    bid = build_id(src)
    if not bid or len(bid) < 3:
        sys.exit("make_demo: %s has no build id; cannot keep its debug information apart" % src)
    debug = os.path.join(ctx.strip, ".build-id", bid[:2], bid[2:] + ".debug")
    os.makedirs(os.path.dirname(debug), exist_ok=True)
    tmp = dst + ".tmp"
    quiet(["objcopy", "--only-keep-debug", "--compress-debug-sections", src, debug])
    os.chmod(debug, 0o644)
    # As Debian strips: everything but the dynamic symbols from a program, what no
    # relocation needs from a module.
    kind = ["--strip-unneeded"] if src.endswith(".so") else ["--strip-all"]
    quiet(["strip", "--remove-section=.comment", "--remove-section=.note"] + kind + ["-o", tmp, src])
    quiet(["objcopy", "--add-gnu-debuglink=" + debug, tmp])
    # A module is loaded, not run.
    os.chmod(tmp, 0o644 if src.endswith(".so") else 0o755)
    os.replace(tmp, dst)


def run_tool(tool, args):
    cmd = ([sys.executable, tool] if tool.endswith(".py") else [tool]) + args
    subprocess.run(cmd, check=True)


# --- the pieces -------------------------------------------------------------------

# The windows, and their page views in a module of their own.
WINDOW_MODULES = ["velmora-wx.so", "velmora-wx-web.so"]


def step_launcher(ctx):
    # A copy, not a link: the launcher looks for Rename.ini and PatchesUndo beside
    # its own executable, which must be the installation's.
    target = os.path.join(ctx.dest, "Velmora.exe")
    copy_program(ctx, ctx.launcher, target)
    os.chmod(target, 0o755)
    # The windows are modules the launcher loads from its own folder when it shows them;
    # a build without windows has none, and its launcher runs headless only.
    for name in WINDOW_MODULES:
        module = os.path.join(os.path.dirname(ctx.launcher), name)
        if os.path.exists(module):
            copy_program(ctx, module, os.path.join(ctx.dest, name))
    # The support tool is installed beside the launcher (velmora-support verify, ...).
    if not os.access(ctx.support, os.X_OK):
        sys.exit("make_demo: %s is missing; build the target velmora-support first" % ctx.support)
    target = os.path.join(ctx.dest, "velmora-support")
    copy_program(ctx, ctx.support, target)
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


# The game client's stand-in shows the player what the launcher handed over, and records
# it with the password masked: the password is in no file but nolaunch.arg.
CLIENT = r'''#!/usr/bin/env python3
# Demo stand-in for client.exe: shows and records the login the launcher handed over.
import json, os, sys, time
here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
args = sys.argv[1:]
shown = list(args)
if len(shown) > 1:
    shown[1] = "*" * len(shown[1])
entry = {"program": "client.exe", "argv": shown, "cwd": os.getcwd(),
         "env": {k: v for k, v in os.environ.items() if k.startswith("VELMORA")},
         "time": time.strftime("%H:%M:%S")}
with open(os.path.join(root, "client-calls.log"), "a") as f:
    f.write(json.dumps(entry) + "\n")

def dotted(text):
    try:
        n = int(text)
    except ValueError:
        return text
    return ".".join(str((n >> s) & 255) for s in (24, 16, 8, 0))

names = ["account", "password", "character id", "game server address", "game server port", "cookie C1",
         "cookie C2"]
print("Velmora Online demo client")
print("The launcher handed over this login:")
for i, value in enumerate(shown):
    label = names[i] if i < len(names) else "argument %d" % (i + 1)
    extra = ""
    if i == 2 and value == "0":
        extra = "  (create a new character)"
    if i == 3:
        extra = "  (%s read most significant byte first)" % dotted(value)
    print("  %-20s %s%s" % (label + ":", value, extra))
if len(args) == 3:
    print("  (no play data: the client would ask the login server itself)")
print("VELMORA environment (velmora.cfg applied): %s" % ", ".join("%s=%s" % kv for kv in sorted(entry["env"].items())))
print("(a real client would now join the game server)")
'''


def step_client(ctx):
    client = os.path.join(ctx.dest, "client")
    write(os.path.join(client, "version.id"), LOCAL_VERSION + "\n")
    write(os.path.join(client, "client.exe"), CLIENT, 0o755)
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


def step_skins(ctx):
    skins = os.path.join(launcher_data(ctx), "skins")
    os.makedirs(skins, exist_ok=True)
    run_tool(os.path.join(SOURCE, "tools", "skingen", "skingen.py"), [skins])


def signer(ctx):
    tool = os.path.join(ctx.build, "tools", "velmora-signer")
    if not os.access(tool, os.X_OK):
        sys.exit("make_demo: %s is missing; build the target velmora-signer first" % tool)
    return tool


def key_folder(ctx):
    # The private key stays in the build folder, never in the installation.
    return ctx.keys or os.path.join(ctx.build, "demo-keys")


def step_site(ctx):
    digest = quiet([signer(ctx), "keygen", key_folder(ctx)]).strip().splitlines()[-1].strip()
    lines = [
        "# Site settings of the demo world",
        "SupportContact=" + SUPPORT_CONTACT,
        "ProductSite=" + PRODUCT_SITE,
        "KeyDigest=" + digest,
    ]
    lines += ctx.site_extra
    write(os.path.join(launcher_data(ctx), "Site.ini"), crlf(lines))


# Files that change while the demo runs: the demo world points the address files at
# its ports, the launcher rewrites its timeouts; the client's environment is the
# player's own. The integrity check cannot hold them fixed.
UNLISTED = {"cd_image/data/launcher/DimensionServer.url", "cd_image/data/launcher/velmoralauncher.url",
            "cd_image/data/launcher/Timeouts.ini", "client/velmora.cfg"}


def step_checksums(ctx):
    # Last: the list covers every file written before it, Site.ini included.
    data = launcher_data(ctx)
    shutil.copyfile(os.path.join(key_folder(ctx), "tarvex.pub"), os.path.join(data, "tarvex.pub"))
    paths = []
    for folder, _, files in os.walk(ctx.dest):
        for name in files:
            rel = os.path.relpath(os.path.join(folder, name), ctx.dest).replace(os.sep, "/")
            if rel not in UNLISTED:
                paths.append(rel)
    listing = os.path.join(data, "checksums.chk")
    quiet([signer(ctx), "list", ctx.dest, listing] + sorted(paths))
    quiet([signer(ctx), "sign", os.path.join(key_folder(ctx), "tarvex.key"), listing])


def step_demoworld(ctx):
    sys.path.insert(0, os.path.join(SOURCE, "tools", "demoworld"))
    import demo_files
    demo_files.step_demoworld(ctx)


# Order matters where a piece reads another's output: Site.ini carries the digest of
# the signer's key, and the checksum list covers the files written before it.
STEPS = [step_launcher, step_patcher, step_client, step_eula, step_timeouts, step_preferences, step_skins,
         step_demoworld, step_site, step_checksums]


def listed_paths(listing):
    """The paths a checksum list names."""
    paths = []
    with open(listing, encoding="latin-1") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line and not line.startswith("#") and ":" in line:
                paths.append(line.rsplit(":", 1)[0])
    return paths


def same_program(ctx, src, installed):
    """Whether the installed copy is what copy_program makes of src."""
    if not ctx.strip:
        return same_file(src, installed)
    probe = installed + ".probe"
    try:
        copy_program(ctx, src, probe)
        return same_file(probe, installed)
    finally:
        if os.path.exists(probe):
            os.remove(probe)


def same_file(a, b):
    try:
        with open(a, "rb") as fa, open(b, "rb") as fb:
            return fa.read() == fb.read()
    except OSError:
        return False


def refresh(ctx):
    """Keeps an installation the player has used (their settings, accounts, logs) and
    only brings in a newly built launcher, signing the checksum list again for it."""
    data = launcher_data(ctx)
    listing = os.path.join(data, "checksums.chk")
    built = [(ctx.launcher, "Velmora.exe"), (ctx.support, "velmora-support")]
    built += [(os.path.join(os.path.dirname(ctx.launcher), name), name) for name in WINDOW_MODULES]
    launcher_new = any(os.path.exists(src) and not same_program(ctx, src, os.path.join(ctx.dest, name))
                       for src, name in built)
    key_gone = not same_file(os.path.join(key_folder(ctx), "tarvex.pub"), os.path.join(data, "tarvex.pub"))
    if not launcher_new and not key_gone:
        return
    if launcher_new:
        step_launcher(ctx)
    if key_gone:
        # The build folder's key was made anew since (another demo): a new one for this
        # installation too, named in its Site.ini.
        step_site(ctx)
        shutil.copyfile(os.path.join(key_folder(ctx), "tarvex.pub"), os.path.join(data, "tarvex.pub"))
    # The same files as before: what the player's runs wrote stays unlisted. A listed file
    # the player removed has no digest to take; the integrity check then cannot miss it.
    paths = [p for p in listed_paths(listing) if os.path.isfile(os.path.join(ctx.dest, p))]
    # A program file the build has newly brought (a module an older build had not) is listed too.
    paths += [name for src, name in built
              if name not in paths and os.path.exists(src) and os.path.isfile(os.path.join(ctx.dest, name))]
    quiet([signer(ctx), "list", ctx.dest, listing] + paths)
    quiet([signer(ctx), "sign", os.path.join(key_folder(ctx), "tarvex.key"), listing])


def is_installation(dest):
    return (os.path.isfile(os.path.join(dest, "Velmora.exe")) and
            os.path.isfile(os.path.join(dest, "cd_image", "data", "launcher", "checksums.chk")))


class Context:
    def __init__(self, dest, launcher, build, support=None, strip=None, keys=None):
        self.dest = dest
        self.strip = strip  # folder of the debug information, or None: programs copied as built
        self.keys = keys
        self.launcher = launcher
        self.build = build
        self.support = support or os.path.join(os.path.dirname(launcher), "velmora-support")
        self.site_extra = []  # more Key=Value lines for Site.ini


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("dest", help="folder of the new installation (emptied first)")
    ap.add_argument("--launcher", required=True, help="the built Velmora.exe")
    ap.add_argument("--build", required=True, help="the build folder (for the tools)")
    ap.add_argument("--keep", action="store_true",
                    help="keep an installation that is already there, bringing in only a new launcher")
    ap.add_argument("--support", help="the built velmora-support (default: beside the launcher)")
    ap.add_argument("--strip", metavar="DEBUG_DIR",
                    help="strip the programs, keeping their debug information under DEBUG_DIR/.build-id/")
    ap.add_argument("--keys", metavar="KEY_DIR", help="the signing key pair's folder (default: BUILD/demo-keys)")
    args = ap.parse_args()
    dest = os.path.abspath(args.dest)
    ab = lambda p: os.path.abspath(p) if p else None
    ctx = Context(dest, os.path.abspath(args.launcher), os.path.abspath(args.build), ab(args.support),
                  ab(args.strip), ab(args.keys))
    if args.keep and is_installation(dest):
        refresh(ctx)
        print(dest)
        return
    if os.path.exists(dest):
        shutil.rmtree(dest)
    os.makedirs(dest)
    for step in STEPS:
        step(ctx)
    print(dest)


if __name__ == "__main__":
    main()
