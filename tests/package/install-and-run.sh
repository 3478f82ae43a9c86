#!/usr/bin/env bash
# Runs inside the throwaway virtual machine: installs the package with apt as a user would,
# checks where its files went, and starts the installed program under Xvfb until its window
# shows. Usage: install-and-run.sh PACKAGE.deb
set -u
deb=$1
check() { if eval "$2"; then echo "ok: $1"; else echo "not ok: $1"; status=1; fi; }
status=0

apt-get install -y -q "$deb" >/tmp/apt.log 2>&1 ||
  { cat /tmp/apt.log; echo "not ok: apt install $deb"; exit 1; }
echo "ok: apt install ./$(basename "$deb")"
check "the command is a link to the program's own folder" \
  '[ "$(readlink -f /usr/bin/tessivar)" = /usr/lib/tessivar/tessivar ]'
check "the parameter file sits beside the program" '[ -s /usr/lib/tessivar/tessivar.ini ]'
check "desktop entry, metainfo and icons" \
  '[ -f /usr/share/applications/org.tessivar.Tessivar.desktop ] &&
   [ -f /usr/share/metainfo/org.tessivar.Tessivar.metainfo.xml ] &&
   [ -f /usr/share/icons/hicolor/64x64/apps/org.tessivar.Tessivar.png ] &&
   [ -f /usr/share/icons/hicolor/scalable/apps/org.tessivar.Tessivar.svg ]'

export HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/runtime QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
Xvfb :7 -screen 0 1024x768x24 -nolisten tcp -ac -noreset >/tmp/xvfb.log 2>&1 &
export DISPLAY=:7
for _ in $(seq 600); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
tessivar >/tmp/tessivar.log 2>&1 &
program=$!
shown=no
for _ in $(seq 600); do
  if xwininfo -root -children 2>/dev/null | grep -q '"Tessivar": (.*612x192'; then shown=yes; break; fi
  kill -0 $program 2>/dev/null || break
  sleep 0.1
done
check "the installed program shows its window" '[ $shown = yes ]'
[ $shown = yes ] || cat /tmp/tessivar.log
kill $program 2>/dev/null
exit $status
