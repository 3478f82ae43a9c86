#!/usr/bin/env bash
# The real program on the ALSA sequencer with no JACK server, aseqdump as the synthesizer:
# the device chosen at start, Randomize on the chosen channel, the C key, an unplug and a
# replug, and closing with a key held. Needs /dev/snd/seq: run it where the kernel has the
# sequencer, or inside tools/run-in-vm.sh. Usage: alsa_program_test.sh PROGRAM X_CLOSE
set -u
program=$1
x_close=$2
work=$(mktemp -d)
dumps=()
cleanup() {
  for pid in ${pid:-} "${dumps[@]}" ${xvfb:-}; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/../support/checks.sh"
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt $deadline ] || return 1; sleep 0.1; done
}

[ -c /dev/snd/seq ] || { echo "FAIL: no ALSA sequencer (/dev/snd/seq)"; exit 1; }
exec 5>"$work/display"
# No auto-repeat: a key held for long under the emulation would play its note again.
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp -ac -noreset -r >/dev/null 2>&1 &
xvfb=$!
wait_for 60 grep -q . "$work/display" || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")" QT_QPA_PLATFORM=xcb
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$work/runtime"
wait_for 60 xwininfo -root >/dev/null 2>&1
unset JACK_DEFAULT_SERVER

# aseqdump's output as the hex bytes of each message, one a line ("b2 4d 40").
start_dump() {
  aseqdump >"$work/dump$1.txt" 2>&1 &
  dumps+=($!)
  wait_for 15 grep -q 'Source' "$work/dump$1.txt"
}
received() {
  sed -nE -e 's/.*Control change +([0-9]+), controller ([0-9]+), value ([0-9]+).*/b \1 \2 \3/p' \
    -e 's/.*Note on +([0-9]+), note ([0-9]+), velocity ([0-9]+).*/9 \1 \2 \3/p' \
    -e 's/.*Note off +([0-9]+), note ([0-9]+), velocity ([0-9]+).*/8 \1 \2 \3/p' \
    "$work/dump$1.txt" | awk '{ printf "%s%x %02x %02x\n", $1, $2, $3, $4 }'
}
count() { [ "$(received "$1" | grep -c "$2")" -ge "$3" ]; }
main_window() { windows | awk '$2 == "612x192" { print $1; exit }' | grep .; }
# Another window titled Tessivar: the error box.
error_box() { windows | awk '$2 != "612x192" { print $1; exit }' | grep .; }
no_error_box() { ! error_box >/dev/null; }

start_dump 1
mkdir "$work/program" && cp "$program" "$(dirname "$program")/libtessivar-system-midi.so" \
  "$(dirname "$program")/libtessivar-audio.so" "$work/program/"
"$work/program/tessivar" >"$work/program.log" 2>&1 &
pid=$!
if ! wait_for 120 main_window >/dev/null; then
  fail "no main window"; cat "$work/program.log"; summary; exit 1
fi
id=$(main_window)
# Let the window settle under the slow emulation before typing into it.
sleep 1
xdotool mousemove --window "$id" 370 85 click --repeat 3 1 type "3"
# The controllers of the default map in file order; its sections without one send nothing.
expected=$(tr -d '\r' <"$work/program/tessivar.ini" | sed -n 's/^Controller=\([0-9][0-9]*\)$/\1/p' |
  while read -r c; do printf 'b2 %02x\n' "$c"; done)
xdotool mousemove --window "$id" 40 12 click 1
if wait_for 15 count 1 '^b2 ' 34 && [ "$(received 1 | cut -c1-5)" = "$expected" ]; then
  pass "the device at start is aseqdump's port: Randomize sends the 34 Control Changes on channel 3"
else
  fail "Randomize: received $(received 1 | paste -sd, | cut -c1-300)"
  echo "  expected the controllers $(echo "$expected" | paste -sd,)"

fi

xdotool windowfocus --sync "$id" keydown c
wait_for 15 count 1 '^92 3c 7f' 1 && pass "the C key held plays Note On" || fail "no Note On for the C key"
xdotool windowfocus --sync "$id" keyup c
if wait_for 15 count 1 '^b2 7b 00' 1 &&
   [ "$(received 1 | grep -E '^(82 3c|b2 7b)' | paste -sd,)" = "82 3c 40,b2 7b 00" ]; then
  pass "releasing it sends the note's Note Off, then All Notes Off"
else
  fail "on release: received $(received 1 | grep -E '^(8|b2 7b)' | paste -sd,)"
fi

# Unplugged: aseqdump ends; the next command reports it.
kill "${dumps[0]}"
wait "${dumps[0]}" 2>/dev/null
sleep 0.3 # past the quarter second after which the port is looked for again
xdotool mousemove --window "$id" 40 12 click 1
if wait_for 15 error_box >/dev/null; then
  pass "after the unplug the next Randomize shows an error"
  xdotool windowfocus --sync "$(error_box)" key Return
  wait_for 15 no_error_box
else
  fail "no error after the unplug"
fi

# Plugged in again under a new client number: the next send reaches it.
start_dump 2
sleep 0.3
xdotool mousemove --window "$id" 40 12 click 1
wait_for 15 count 2 '^b2 ' 34 && pass "after the replug Randomize reaches the new aseqdump" ||
  fail "after the replug: received $(received 2 | paste -sd, | cut -c1-200)"

# Closing with a key held: the note's Note Off and All Notes Off before the program ends.
xdotool windowfocus --sync "$id" keydown c
wait_for 15 count 2 '^92 3c 7f' 1
"$x_close" "$id"
ended() { ! kill -0 "$pid" 2>/dev/null; }
wait_for 60 ended
wait "$pid"
status=$?
pid=
xdotool keyup c
wait_for 10 count 2 '^b2 7b 00' 1
got=$(received 2 | grep -v '^b2 [0-6]' | paste -sd,)
[ "$status" = 0 ] && [ "$got" = "92 3c 7f,82 3c 40,b2 7b 00" ] &&
  pass "closing with a key held sends its Note Off and All Notes Off before the program ends" ||
  fail "closing: exit status $status, received $got"

summary
