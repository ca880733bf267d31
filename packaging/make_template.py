#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the installation template the package installs from an operator's folder.

    python3 packaging/make_template.py --from OPERATOR_DIR --launcher build/Velmora.exe
        --build build --strip DEBUG_DIR DEST

OPERATOR_DIR is laid out as an installation (cd_image/data/launcher/Site.ini,
DimensionServer.url, tarvex.pub, skins/, checksums.chk with its signature, client/,
VelmoraPatcher.exe, ...). DEST gets a copy of it with this build's launcher, window
modules and support tool laid in at its root, stripped as the demo's are. The operator's
checksum list stays as it is: it must list these programs as this build makes them
(make the template once, hash and sign DEST, and build again), or leave them out.
"""

import argparse
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "demo"))
import make_demo  # noqa: E402

REQUIRED = ["cd_image/data/launcher/Site.ini", "cd_image/data/launcher/DimensionServer.url",
            "cd_image/data/launcher/tarvex.pub", "cd_image/data/launcher/checksums.chk",
            "cd_image/data/launcher/checksums.chk.sig", "cd_image/Gui/Default/MainPrefs.xml", "client/version.id"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("dest")
    ap.add_argument("--from", dest="source", required=True, help="the operator's installation folder")
    ap.add_argument("--launcher", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--strip", required=True, metavar="DEBUG_DIR")
    args = ap.parse_args()
    source = os.path.abspath(args.source)
    missing = [p for p in REQUIRED if not os.path.isfile(os.path.join(source, p))]
    if missing:
        sys.exit("make_template: %s is no installation template; it lacks %s" % (source, ", ".join(missing)))
    dest = os.path.abspath(args.dest)
    if os.path.exists(dest):
        shutil.rmtree(dest)
    shutil.copytree(source, dest, symlinks=False)
    ctx = make_demo.Context(dest, os.path.abspath(args.launcher), os.path.abspath(args.build),
                            strip=os.path.abspath(args.strip))
    make_demo.step_launcher(ctx)


if __name__ == "__main__":
    main()
