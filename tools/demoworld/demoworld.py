#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The demo world's servers on 127.0.0.1: the dimension server, the web site and the
login servers of the dimensions.

    python3 tools/demoworld/demoworld.py --installation DEMO [--ports-file F] [--verbose] [-- ./Velmora.exe args]

It picks free ports, points the installation's DimensionServer.url and
velmoralauncher.url at them, and serves until it is stopped (SIGTERM, SIGINT), or, when
a command follows "--", runs that command in the installation and stops when it ends
and no process runs the installation's Velmora.exe any more (the launcher starts itself
again after downloading its patcher), with the command's exit status.

The dimension list has an up-to-date dimension, one that needs a patch, one whose login
server does not answer, one older than the client and a test dimension that a normal
client does not list. The login servers are tools/loginserver when it is built (the
login protocol's peer), otherwise plain listeners that accept and close, which is all
the connection test needs. The login server holds the demo accounts of
tools/loginserver/demo/, each with its own answers.

It is quiet while the command runs: the ports go to the ports file (or, with no command
and no ports file, to standard output as one JSON line). --verbose says on standard
error where the servers listen and lets the login servers' own messages through.
"""

import argparse
import http.server
import json
import os
import shutil
import signal
import socket
import socketserver
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import demo_files  # noqa: E402

LOCALHOST = "127.0.0.1"


def free_port():
    """A port nobody listens on (bound once, then released)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((LOCALHOST, 0))
        return s.getsockname()[1]


def local_version(installation):
    try:
        with open(os.path.join(installation, "client", "version.id"), encoding="latin-1") as f:
            return f.readline().strip().replace("_EP1", "")
    except OSError:
        return demo_files.LOCAL_VERSION


def shifted(version, delta):
    """The version with its last number moved by delta, the same number of parts."""
    parts = version.split(".")
    if not parts or not parts[-1].isdigit():
        return version
    last = int(parts[-1]) + delta
    if last < 0:
        return version
    parts[-1] = str(last)
    return ".".join(parts)


def dimensions_text(version, login_port, down_port):
    older = shifted(version, -1)
    blocks = [
        ("Aurora", "Aurora (Live)", version, login_port),
        ("Borealis", "Borealis (Next)", shifted(version, 1), login_port),
        ("Cinder", "Cinder (Offline)", version, down_port),
        ("Dusk", "Dusk (Legacy)", older, login_port),
        ("Testbed", "Testbed", "TESTCLIENT", login_port),
    ]
    out = ["# Demo world dimension list", ""]
    for description, display, ver, port in blocks:
        out += ["STARTINFO",
                "description = " + description,
                "displayname = " + display,
                "connect = " + LOCALHOST,
                "ports = %d" % port,
                "version = " + ver,
                "ENDINFO", ""]
    return "\r\n".join(out)


def demo_patcher():
    """The demo patcher stand-in, byte for byte as tools/demo/make_demo.py writes it, so a
    downloaded one passes the installation's checksum list."""
    sys.path.insert(0, os.path.join(HERE, "..", "demo"))
    import make_demo
    return make_demo.RECORDER.format(name="VelmoraPatcher.exe", root_expr="here", log="patcher-calls.log")


def launcher_processes(installation):
    """The processes that run the installation's Velmora.exe."""
    exe = os.path.realpath(os.path.join(installation, "Velmora.exe"))
    pids = []
    try:
        names = os.listdir("/proc")
    except OSError:
        return pids
    for name in names:
        if not name.isdigit():
            continue
        try:
            if os.readlink(os.path.join("/proc", name, "exe")) == exe:
                pids.append(int(name))
        except OSError:
            continue  # gone meanwhile, or not ours to look at
    return pids


class World:
    def __init__(self, installation, version, verbose=False):
        self.verbose = verbose
        self.installation = installation
        self.version = version
        self.log_path = os.path.join(installation, "demoworld-requests.log")
        self.log_lock = threading.Lock()
        self.login_port = None
        self.down_port = None
        self.http_port = None
        self.children = []
        self.listeners = []

    def log(self, line):
        with self.log_lock:
            with open(self.log_path, "a") as f:
                f.write(line + "\n")

    def pages(self):
        base = "http://%s:%d" % (LOCALHOST, self.http_port)
        dims = dimensions_text(self.version, self.login_port, self.down_port)
        return {
            "/dim/dimensions.txt": ("text/plain", dims),
            "/dim/patchservers.txt": ("text/plain", "demo;live;%s/patch/\r\n" % base),
            # The maintenance area: a launcher whose patcher is gone downloads it from here.
            "/patch/Maintenance/%s/VelmoraPatcher.exe" % self.version: ("application/octet-stream",
                                                                         demo_patcher()),
            "/news/index.html": ("text/html", demo_files.news_page()),
            "/login/index.html": ("text/html", demo_files.simple_page("Logging in", "Connecting to the dimension...")),
            "/account/index.html": ("text/html", demo_files.simple_page("Your account", "Account pages of the demo.")),
        }

    def handler(self):
        world = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def log_message(self, fmt, *args):
                pass

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                world.log("GET " + path)
                pages = world.pages()
                if path in pages:
                    kind, body = pages[path]
                elif path.startswith("/errors/") and path.endswith(".html"):
                    kind, body = "text/html", demo_files.error_page(path[len("/errors/"):-len(".html")])
                else:
                    self.send_error(404)
                    return
                data = body.encode("latin-1", "replace")
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        return Handler

    def start_login_server(self):
        tool = demo_files.find_login_server()
        if tool:
            folder = os.path.join(self.installation, "demoworld")
            os.makedirs(folder, exist_ok=True)
            accounts = os.path.join(folder, "accounts.txt")
            config = os.path.join(folder, "loginserver.json")
            shutil.copyfile(demo_files.DEMO_ACCOUNTS, accounts)
            with open(config, "w") as f:
                json.dump(demo_files.login_config(self.version), f, indent=1)
            port = free_port()
            cmd = ([sys.executable, tool] if tool.endswith(".py") else [tool]) + [
                "--accounts", accounts, "--config", config, "--port", str(port),
                "--record", os.path.join(folder, "login-requests.jsonl")]
            try:
                # Its standard input is our pipe: when this program dies, the server ends too.
                child = subprocess.Popen(cmd, cwd=self.installation, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=None if self.verbose else subprocess.DEVNULL, text=True)
                line = child.stdout.readline()
                if line.startswith("PORT "):
                    self.children.append(child)
                    self.login_port = int(line.split()[1])
                    threading.Thread(target=child.stdout.read, daemon=True).start()
                    return
                child.kill()
                print("demoworld: %s did not start; using plain listeners" % tool, file=sys.stderr)
            except OSError as e:
                print("demoworld: cannot start %s: %s" % (tool, e), file=sys.stderr)
        # Accept and close: enough for the dimension's connection test.
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((LOCALHOST, 0))
        s.listen(16)
        self.listeners.append(s)
        self.login_port = s.getsockname()[1]

        def accept_loop():
            while True:
                try:
                    conn, _ = s.accept()
                except OSError:
                    return
                world_log = "CONNECT login"
                self.log(world_log)
                conn.close()

        threading.Thread(target=accept_loop, daemon=True).start()

    def start(self):
        self.start_login_server()
        self.down_port = free_port()
        self.httpd = socketserver.ThreadingTCPServer((LOCALHOST, 0), self.handler())
        self.httpd.daemon_threads = True
        self.http_port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        if not os.path.isfile(os.path.join(demo_files.launcher_data(self.installation), "professions.txt")):
            demo_files.write_data_files(self.installation)
        demo_files.write_server_files(self.installation, LOCALHOST, self.http_port)

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        for s in self.listeners:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()
        for child in self.children:
            try:
                child.stdin.close()
            except OSError:
                pass
            child.terminate()
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                child.kill()


def main():
    argv = sys.argv[1:]
    command = []
    if "--" in argv:
        at = argv.index("--")
        argv, command = argv[:at], argv[at + 1:]
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--installation", required=True, help="the demo installation to serve")
    ap.add_argument("--ports-file", help="write the ports as JSON to this file once serving")
    ap.add_argument("--verbose", action="store_true", help="say where the servers listen, and what they log")
    args = ap.parse_args(argv)
    installation = os.path.abspath(args.installation)

    world = World(installation, local_version(installation), args.verbose)
    world.start()
    info = {"http": world.http_port, "login": world.login_port, "down": world.down_port, "pid": os.getpid()}
    if args.ports_file:
        tmp = args.ports_file + ".tmp"
        with open(tmp, "w") as f:
            json.dump(info, f)
        os.replace(tmp, args.ports_file)
    elif not command:
        print(json.dumps(info), flush=True)
    if args.verbose:
        print("demoworld: web site and dimension list on http://127.0.0.1:%d/, login server on port %d, "
              "a dimension that does not answer on port %d" % (world.http_port, world.login_port, world.down_port),
              file=sys.stderr, flush=True)

    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stop.set())
    status = 0
    if command:
        child = subprocess.Popen(command, cwd=installation)
        # The launcher starts itself again (after downloading its patcher, for one): the
        # servers stay up until no launcher of this installation runs any more.
        while not stop.is_set():
            if child.poll() is not None and not launcher_processes(installation):
                break
            stop.wait(0.1)
        if child.poll() is None:
            child.terminate()
            child.wait()
        status = child.returncode if child.returncode >= 0 else 128 - child.returncode
    else:
        stop.wait()
    world.stop()
    return status


if __name__ == "__main__":
    sys.exit(main())
