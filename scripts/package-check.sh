#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package as a player gets it: builds the .deb as it ships (scripts/package.sh),
# runs lintian, unpacks it into a scratch root and starts the installed velmora from
# there in scratch homes, headless, without and against the demo world. Its files go to
# build/package-check/ (or $VELMORA_BUILD_DIR/package-check/), kept for a look after.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$here/build}
work=$build/package-check
rm -rf "$work"
mkdir -p "$work"
fail() {
  echo "package check: $*" >&2
  exit 1
}
# has PATTERN TEXT: TEXT (a command's whole output) holds PATTERN. Not "cmd | grep -q":
# grep ends at the first match, and the command's next write fails the pipe.
has() { grep -q -- "$1" <<<"$2"; }
# expect FILE TEXT WHAT: FILE holds TEXT.
expect() {
  grep -qF -- "$2" "$1" || { echo "--- $1:" >&2; cat "$1" >&2; fail "$3"; }
}

VELMORA_PACKAGE_DIR=$build/package bash "$here/scripts/package.sh" >"$work/debs.txt"
deb=$(grep '/velmora_[^/]*\.deb$' "$work/debs.txt") || fail "no velmora .deb was made"
dbgsym=$(grep '/velmora-dbgsym_[^/]*\.deb$' "$work/debs.txt") || fail "no velmora-dbgsym .deb was made"
dpkg-deb -c "$deb" >"$work/contents.txt"

# No errors; the warnings left would show here (none today).
lintian --fail-on error,warning "$deb" "$dbgsym" 2>/dev/null | tee "$work/lintian.txt" ||
  fail "lintian found errors or warnings (above)"

root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$dbgsym" "$work/dbgsym"
lib=$(cd "$root" && echo usr/lib/*/velmora)
[ -x "$root/$lib/Velmora.exe" ] || fail "no launcher in $lib"

# The build as shipped: Debian's flags from the environment reached the compiler and the
# linker, the programs are stripped and their debug information is in the dbgsym package.
grep -qF -- "-fstack-protector-strong" "$build/package/compile_commands.json" || fail "CXXFLAGS did not reach the compiler"
has BIND_NOW "$(readelf -d "$root/$lib/Velmora.exe")" || fail "LDFLAGS (-z now) did not reach the linker"
for p in Velmora.exe velmora-support velmora-wx.so velmora-wx-web.so; do
  f=$root/$lib/$p
  [ -f "$f" ] || continue
  has ', stripped' "$(file -b "$f")" || fail "$p is not stripped"
  id=$(readelf --notes "$f" | sed -n 's/.*Build ID: *//p')
  [ -n "$id" ] || fail "$p has no build id"
  d=$work/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  [ -f "$d" ] && has debug_info "$(readelf -S "$d" 2>/dev/null)" || fail "the dbgsym package has no debug information for $p"
done

# BUILD_TESTING=OFF: the release build made the product and its build tools alone.
extra=$(ninja -C "$build/package" -t targets all | sed -n 's/: CXX_EXECUTABLE_LINKER.*//p' |
  grep -vx 'Velmora.exe\|velmora-support\|tools/velmora-signer' || true)
[ -z "$extra" ] || fail "the release build (BUILD_TESTING=OFF) builds more than the product: $extra"

# cmake --install gives the package's tree, file for file.
DESTDIR=$work/destdir cmake --install "$build/package" --prefix /usr >/dev/null
(cd "$work/destdir" && find . ! -type d | sort) >"$work/installed.txt"
(cd "$root" && find . ! -type d; cd "$work/dbgsym" && find . ! -type d) | sort >"$work/packaged.txt"
diff -u "$work/packaged.txt" "$work/installed.txt" || fail "cmake --install and the packages hold different files"

desktop-file-validate "$root/usr/share/applications/online.velmora.Launcher.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/online.velmora.Launcher.metainfo.xml" >"$work/appstream.txt" ||
  { cat "$work/appstream.txt" >&2; fail "appstreamcli does not validate the metainfo"; }
for page in "$root"/usr/share/man/man*/*; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page ${page#"$root"}: $warnings"
  has 'SYNOPSIS' "$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)" || fail "man page ${page#"$root"} is empty"
done
for size in 48x48 64x64 128x128 256x256; do
  f=$root/usr/share/icons/hicolor/$size/apps/online.velmora.Launcher.png
  has "PNG image data, ${size/x/ x }," "$(file -b "$f")" || fail "$f is not a $size PNG"
done
# The completion offers the commands, and a command's own option after it.
complete_words() {
  bash -c 'source /usr/share/bash-completion/bash_completion
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _velmora_support velmora-support; printf "%s\n" "${COMPREPLY[@]}"' _ \
    "$root/usr/share/bash-completion/completions/velmora-support" "$@"
}
[ "$(complete_words velmora-support di | tr '\n' ' ')" = "diagnose " ] || fail "completion of a command"
[ "$(complete_words velmora-support --json desktop-entry --r | tr '\n' ' ')" = "--remove " ] || fail "completion of an option"

# An operator's template (-DVELMORA_TEMPLATE=DIR): their files as they are, this build's
# programs laid in, stripped as the package's are; a folder without the operator's files
# is refused.
op=$work/operator
cp -R "$root/$lib" "$op"
rm "$op/Velmora.exe" "$op/velmora-support"
printf '# the operator\r\n' >>"$op/cd_image/data/launcher/Site.ini"
make_template() {
  python3 "$here/packaging/make_template.py" --from "$op" --launcher "$build/package/Velmora.exe" \
    --build "$build/package" --strip "$work/operator-debug" "$work/operator-template"
}
make_template
cmp -s "$root/$lib/Velmora.exe" "$work/operator-template/Velmora.exe" || fail "the operator's template lacks this build's launcher"
cmp -s "$op/cd_image/data/launcher/Site.ini" "$work/operator-template/cd_image/data/launcher/Site.ini" ||
  fail "the operator's Site.ini was not kept"
rm "$op/cd_image/data/launcher/tarvex.pub"
! make_template 2>"$work/operator.err" || fail "a template without the public key was taken"
expect "$work/operator.err" "lacks cd_image/data/launcher/tarvex.pub" "the refusal does not name the missing file"

# A player's starts, from the unpacked package, each with a scratch home, headless.
# player HOME RUN SCRIPT_LINES...: runs velmora with the script (HOME/RUN.txt), its
# transcript HOME/RUN.jsonl, its standard error HOME/RUN.err; $world set: under the demo
# world, $nonda set: with the word nonda, $velmora_dir set: as $VELMORA.
player() {
  local home=$1 run=$2
  shift 2
  mkdir -p "$home"
  printf '%s\n' "$@" >"$home/$run.txt"
  local cmd=(timeout 120 velmora)
  [ -z "$nonda" ] || cmd+=(nonda)
  [ -z "$world" ] || cmd=(python3 "$here/tools/demoworld/demoworld.py" --installation "$home/data/velmora-online"
    --ports-file "$home/ports.json" -- "${cmd[@]}")
  env -i PATH="$root/usr/games:/usr/bin:/bin" HOME="$home" XDG_DATA_HOME="$home/data" LANG=C.UTF-8 \
    ${velmora_dir:+"VELMORA=$velmora_dir"} VELMORA_UI=headless VELMORA_UI_SCRIPT="$home/$run.txt" VELMORA_UI_TRANSCRIPT="$home/$run.jsonl" \
    VELMORA_BUILD_DIR="$build" "${cmd[@]}" 2>"$home/$run.err" || { cat "$home/$run.err" >&2; fail "start $run failed"; }
}
template=$root/$lib
# The installation's files as the template made them: what a second start must leave as
# they are (by inode: a copy made anew has new ones).
template_files() { (cd "$template" && find . -type f | sort); }
snapshot() { (cd "$1" && template_files | xargs stat -c '%i %s %Y %n') >"$2"; }

# 1. A first start without the demo world: the folder is made from the template (a
#    leftover of a killed first start is cleared), it checks out, the agreement and the
#    main window follow; without a dimension server the player aborts. The home's name
#    has a blank, a quote and a wildcard: the starter must take it as it is.
home="$work/first player's home *"
mkdir -p "$home/data/.velmora-online.seed.killed/cd_image"
world='' nonda='' player "$home" first ok no "wait 1500" abort
inst=$home/data/velmora-online
expect "$home/first.err" "velmora: made the installation $inst" "the first start did not say it made the installation"
[ ! -e "$home/data/.velmora-online.seed.killed" ] || fail "a killed first start's leftover stayed"
[ -z "$(cd "$home/data" && ls -A | grep -v '^velmora-online$\|^\.velmora-online\.seed-lock$')" ] ||
  fail "the first start left more than the installation: $(ls -A "$home/data")"
while read -r f; do
  cmp -s "$template/$f" "$inst/$f" || fail "the installation's $f is not the template's"
done < <(template_files)
expect "$home/first.jsonl" '{"event":"dialog","template":152,"caption":"End User License Agreement:","result":"ok"}' "no agreement"
expect "$home/first.jsonl" '"caption":"Automatically report disconnects?"' "no first-start question"
expect "$home/first.jsonl" '{"event":"dialog","template":102,"caption":"Velmora Online","result":"cancel"}' "no main window"
expect "$inst/client/Velmora.err" "No problems found." "the made installation does not pass its integrity check"
# The support tool from the shell, anywhere, finds the player's installation.
(cd / && env -i PATH="$root/usr/games:/usr/bin:/bin" HOME="$home" XDG_DATA_HOME="$home/data" velmora-support verify) \
  >"$home/verify.txt" 2>&1 || { cat "$home/verify.txt" >&2; fail "velmora-support verify failed on the made installation"; }
expect "$home/verify.txt" "The installation is whole." "velmora-support did not check the player's installation"

# 2. Against the demo world, which writes its address files into the folder before the
#    first start: the start fills in the rest, keeping them; a login as demo/demo on
#    Aurora reaches the character choice.
home=$work/world
world=1 nonda='' player "$home" login ok no "wait 1500" "set 1003 demo" "set 1004 demo" "click 1" "wait-enabled 1 8000" \
  dump close
inst=$home/data/velmora-online
expect "$home/login.jsonl" '"template":152,"caption":"End User License Agreement:","result":"ok"' "no agreement"
expect "$home/login.jsonl" '"text":"&Play","visible":true,"enabled":true' "the login did not reach the character choice"
expect "$home/login.jsonl" '[Create new character]' "no character list"
expect "$inst/cd_image/data/launcher/DimensionServer.url" "127.0.0.1:$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["http"])' "$home/ports.json")" \
  "the first start replaced the demo world's address file"
cmp -s "$template/Velmora.exe" "$inst/Velmora.exe" || fail "the launcher is not the template's"

# 3. The second start finds the folder and leaves the template's files as they are.
snapshot "$inst" "$work/before.txt"
world=1 nonda=1 player "$home" second "wait 1500" dump close
snapshot "$inst" "$work/after.txt"
expect "$home/second.jsonl" '"event":"state","template":102' "the second start showed no main window"
! grep -q "made the installation" "$home/second.err" || fail "the second start made the installation again"
# The files the demo world and the launcher write are not the template's to keep.
changing='DimensionServer.url$\|velmoralauncher.url$\|Timeouts.ini$'
diff <(grep -v "$changing" "$work/before.txt") <(grep -v "$changing" "$work/after.txt") ||
  fail "the second start changed the installation's files"

# 4. $VELMORA names the folder; one that holds other things is not filled with a game.
other=$work/other
mkdir -p "$other"
echo "the player's own" >"$other/notes.txt"
if (cd / && env -i PATH="$root/usr/games:/usr/bin:/bin" HOME="$home" VELMORA="$other" VELMORA_UI=headless velmora) \
  2>"$work/other.err"; then
  fail "velmora ran in a folder that is no installation"
fi
expect "$work/other.err" "is neither empty nor a Velmora Online installation" "the refusal does not say why"
[ "$(ls -A "$other")" = notes.txt ] || fail "velmora wrote into a folder that is no installation"

# 5. A launcher the patcher updated is the one that runs, and stays.
printf '#!/bin/sh\necho "updated launcher: $*" >updated-ran.txt\n' >"$inst/Velmora.exe"
# (Found through $VELMORA, from a home whose own folder is elsewhere.)
velmora_dir=$inst world='' nonda=1 player "$work/elsewhere" updated
[ ! -e "$work/elsewhere/data" ] || fail "with VELMORA set, velmora made a folder under XDG_DATA_HOME"
expect "$inst/updated-ran.txt" "updated launcher: nonda" "the patcher's launcher did not run"
expect "$inst/Velmora.exe" "updated launcher" "the patcher's launcher was replaced"

echo "package check: $(basename "$deb") and $(basename "$dbgsym") pass (lintian, install tree, first and later starts)"
