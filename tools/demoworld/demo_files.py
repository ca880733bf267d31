# SPDX-License-Identifier: MIT
"""The demo world's files in an installation: the main window's data files, and the
address files that point the launcher at the demo servers.

tools/demo/make_demo.py calls step_demoworld(ctx) while it builds an installation;
demoworld.py calls write_server_files() once it knows its ports.
"""

import json
import html
import os

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))

LOCAL_VERSION = "16.4.1"
# The demo accounts and their answers: one login server serves them all.
LOGIN_DEMO = os.path.join(SOURCE, "tools", "loginserver", "demo")
DEMO_ACCOUNTS = os.path.join(LOGIN_DEMO, "accounts.txt")


def login_config(version):
    """The demo login server's answers: the local client's version is the current one."""
    with open(os.path.join(LOGIN_DEMO, "config.json")) as f:
        config = json.load(f)
    config["version"] = version
    return config


def _write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(text.encode("latin-1"))


def _crlf(lines):
    return "".join(line + "\r\n" for line in lines)


def launcher_data(installation):
    return os.path.join(installation, "cd_image", "data", "launcher")


PROFESSIONS = ["# Profession names by number", "0=Unknown", "1=Soldier", "2=Martial Artist", "3=Engineer",
               "4=Fixer", "5=Agent", "6=Adventurer", "7=Trader", "8=Bureaucrat", "9=Enforcer", "10=Doctor",
               "11=Nano-Technician", "12=Meta-Physicist", "14=Keeper", "15=Shade"]

PLAYFIELDS = ["100;Velmora City", "101-105;Outer Rings", "200;Harbour District", "300-303;The Wastes",
              "4000;Backyard"]


def write_data_files(installation):
    data = launcher_data(installation)
    _write(os.path.join(data, "professions.txt"), _crlf(PROFESSIONS))
    _write(os.path.join(data, "pfnrmap.dat"), _crlf(PLAYFIELDS))


def write_server_files(installation, host, http_port):
    """Points the installation at the demo world's web and dimension server."""
    data = launcher_data(installation)
    base = "http://%s:%d" % (host, http_port)
    _write(os.path.join(data, "DimensionServer.url"), _crlf([
        "# Dimension servers of the demo world: host:port/path",
        "%s:%d/dim/;demo world" % (host, http_port),
    ]))
    _write(os.path.join(data, "velmoralauncher.url"), _crlf([
        "SHOWURL=" + base + "/news/index.html",
        "ACCOUNTURL=" + base + "/account/index.html",
        "LOGINURL=" + base + "/login/index.html",
        "ERRORURL=" + base + "/errors/",
    ] + ["%s=%s" % (key, code) for key, code in ERROR_KEYS]))


def step_demoworld(ctx):
    """make_demo.py step: the data files, and address files until the servers run."""
    write_data_files(ctx.dest)
    # Nothing listens on port 2 here: without demoworld.py running, the launcher shows
    # its no-dimension-server message, which is what a player without network sees. (Not
    # port 9: the web view refuses that one without a word, as browsers refuse
    # well-known ports, so its page would stay blank instead of failing.)
    write_server_files(ctx.dest, "127.0.0.1", 2)


def find_login_server():
    """The login protocol's peer from tools/loginserver, or None while it does not exist."""
    folder = os.path.join(SOURCE, "tools", "loginserver")
    script = os.path.join(folder, "loginserver.py")
    if os.path.isfile(script):
        return script
    for build in (os.environ.get("VELMORA_BUILD_DIR"), os.path.join(SOURCE, "build")):
        if build:
            exe = os.path.join(build, "tools", "loginserver", "loginserver")
            if os.path.isfile(exe) and os.access(exe, os.X_OK):
                return exe
    return None


def news_page():
    # The text view drops line breaks without leaving a blank, so lines that run on end in one.
    return """<html><head><title>Velmora Online - News</title></head>
<body bgcolor="#101830" text="#e0e0f0" link="#f0c070" vlink="#d0a060">
<h1>Velmora Online</h1>
<!--VMMSG.begin -->
<b>Welcome to the Velmora Online demo world!</b><p>
Four dimensions are listed below the news. Aurora is up to date, Borealis runs a newer 
version (pick it and the launcher offers a patch), Cinder is offline and Dusk runs an 
older version than your client.<hr>
Server maintenance (the demo never needs any) is announced here.<br>
Questions: support@velmora-online.test
<!--VMMSG.end -->
<p><a href="http://127.0.0.1/forum" target="_blank">Forum</a></p>
</body></html>
"""


# Every page of the demo site wears the news page's colours.
PAGE_HEAD = ('<html><head><title>%s</title></head>\n'
             '<body bgcolor="#101830" text="#e0e0f0" link="#f0c070" vlink="#d0a060">\n'
             '<h1>Velmora Online</h1>\n')


def simple_page(title, text):
    return (PAGE_HEAD + "<!--VMMSG.begin -->\n<b>%s</b><br>%s\n<!--VMMSG.end -->\n</body></html>\n") % (
        title, title, text)


# What the demo login server's refusals mean, by error code and sub-code ("13-1") or by
# code alone ("13"): the launcher browses to errors/CODE-SUB.html, or errors/CODE.html
# when the server sent no sub-code.
SUPPORT = "support@velmora-online.test"
ERROR_TEXTS = {
    "13-1": ("Wrong account or password",
             "The account name or the password is not right. Check both (the password is case-sensitive) "
             "and log in again. The demo accounts are listed in the README."),
    "13": ("Login refused",
           "The login server did not let this account in. Check the account name and the password and "
           "try again; if it keeps happening, write to " + SUPPORT + "."),
    "16": ("The dimension is busy",
           "The dimension cannot take more players at the moment. Wait a few minutes and log in again, "
           "or pick another dimension."),
    "33": ("Not allowed on this dimension",
           "This account may not play on the dimension you picked right now. Pick another dimension, "
           "or write to " + SUPPORT + "."),
    "17": ("Your character is busy",
           "The character is still leaving the game. Wait a moment and press Play again."),
}


# Server error keys a start word can name (Velmora.exe E16): the main window opens on
# that code's error page.
ERROR_KEYS = [("E13", "13"), ("E16", "16"), ("E17", "17"), ("E33", "33")]


def error_page(name):
    """The page for errors/NAME.html: what the error means and what to do, for any code."""
    code = name.split("-", 1)[0]
    title, text = ERROR_TEXTS.get(name) or ERROR_TEXTS.get(code) or (
        "Unexpected answer",
        "The login server sent an answer the launcher did not expect. Try again in a few minutes; if it "
        "keeps happening, write to " + SUPPORT + ".")
    return simple_page(title, text + "<br>(Error " + html.escape(name) + ")")
