#!/usr/bin/env bash
# The real program under Xvfb: first start, start-up failures, "Randomize" reaching a real
# JACK MIDI receiver, keeping and refining a sound (a kill, Back, Morph, Keep, patch files),
# a map learned from a JACK client's knobs, and listening to a JACK instrument's audio.
# Usage: program_test.sh PROGRAM X_CLOSE KNOB_PLAYER SYNTH_CLIENT
set -u
program=$1
x_close=$2
knob_player=$3
synth_client=$4

work=$(mktemp -d)
clients=() # JACK clients, ended first
servers=() # the JACK server, then the X server
# Ends a process: SIGTERM, and SIGKILL when it is still there after a few seconds.
end_process() {
  kill "$1" 2>/dev/null || return 0
  local deadline=$((SECONDS + 3))
  while kill -0 "$1" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
cleanup() {
  # jackd told to stop while a client is dying with it can take a minute to exit: its
  # clients go first, and a server that still lingers is killed.
  for pid in "${clients[@]}" "${servers[@]}" ${xvfb:-}; do end_process "$pid"; done
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/../support/checks.sh"

# A private display.
exec 5> "$work/display"
# -noreset: by default the X server resets whenever its last client leaves, and a program
# that connects during the reset is refused ("could not connect to display").
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp -ac -noreset >/dev/null 2>&1 &
xvfb=$!
deadline=$((SECONDS + 60))
# The number is whole once its line ends: a display :12 must not be read as :1.
until [ "$(wc -l < "$work/display")" -ge 1 ]; do
  if [ $SECONDS -ge $deadline ]; then echo "FAIL: Xvfb did not start"; exit 1; fi
  sleep 0.05
done
export DISPLAY=":$(cat "$work/display")"
for _ in $(seq 600); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.05; done
export QT_QPA_PLATFORM=xcb
# The user's settings (locked parameters) stay out of reach.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"

# Waits until a window of that size (or, with "other", of another size) shows.
wait_window() {
  local want=$1 deadline=$((SECONDS + 20))
  while [ $SECONDS -lt $deadline ]; do
    while read -r id size; do
      if { [ "$want" = other ] && [ "$size" != 612x192 ]; } || [ "$size" = "$want" ]; then
        echo "$id"; return 0
      fi
    done < <(windows)
    sleep 0.1
  done
  return 1
}
# Whether a window is on the screen and takes input.
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
# Waits up to $1 seconds until window $2 is viewable ($3 = 1) or not ($3 = 0).
wait_view() {
  local deadline=$((SECONDS + $1)) now
  while :; do
    viewable "$2" && now=1 || now=0
    [ "$now" = "$3" ] && return 0
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}
wait_viewable() { wait_view 20 "$1" 1; }
# Presses Return in window $1 until it closes: a window just shown on a loaded machine may
# not take the first key yet.
return_until_closed() {
  local try
  for try in 1 2 3; do
    xdotool windowfocus --sync "$1" key Return 2>/dev/null
    wait_view 3 "$1" 0 && return 0
  done
  return 1
}
# Waits for a process to end (killing it after a deadline) and sets status to its exit status.
wait_exit() {
  local pid=$1 deadline=$((SECONDS + 20))
  while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  status=$?
}
# A fresh folder with the program in it.
# The program and its MIDI and audio modules, as installed.
install_to() {
  mkdir -p "$1" && cp "$program" "$1/tessivar" &&
    cp "$(dirname "$program")/libtessivar-system-midi.so" "$(dirname "$program")/libtessivar-audio.so" "$1/"
}

# First start: the default file is written and the main window opens.
install_to "$work/first"
"$work/first/tessivar" >"$work/first.log" 2>&1 &
pid=$!
if id=$(wait_window 612x192); then
  pass "first start opens the main window"
  lines=$(tr -cd '\n' < "$work/first/tessivar.ini" | wc -c)
  [ "$lines" = 188 ] && pass "first start writes 188 lines" || fail "first start wrote $lines lines"
  "$x_close" "$id"
  wait_exit "$pid"
  [ "$status" = 0 ] && pass "closing the window ends the program" || fail "exit status $status after closing"
else
  fail "no main window on first start"
  kill -0 "$pid" 2>/dev/null || { wait "$pid"; echo "  it ended with status $?"; }
  sed 's/^/  /' "$work/first.log"
  windows
  kill "$pid" 2>/dev/null
fi

# A start-up error: a message box, no main window, exit status 1.
expect_startup_error() {
  local what=$1; shift
  "$@" >"$work/startup.log" 2>&1 &
  local pid=$!
  if id=$(wait_window other); then
    if [ -n "$(windows | awk '$2 == "612x192"')" ]; then
      fail "$what: the main window opened"
    fi
    return_until_closed "$id"
    local status
    wait_exit "$pid"
    [ "$status" = 1 ] && pass "$what: message box, then exit status 1" || fail "$what: exit status $status"
  else
    fail "$what: no message box"
    sed 's/^/  /' "$work/startup.log"
    windows
    kill "$pid" 2>/dev/null
  fi
}

install_to "$work/broken"
printf '[Filter]\r\nRangeMin=10\r\nRangeMax=5\r\n' > "$work/broken/tessivar.ini"
expect_startup_error "RangeMin above RangeMax" "$work/broken/tessivar"

install_to "$work/readonly"
if [ "$(id -u)" = 0 ]; then
  # root writes anywhere: run as an unprivileged user in a folder only root may write
  chmod 755 "$work" "$work/readonly"
  as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  expect_startup_error "unwritable folder" "${as_nobody[@]}" "$work/readonly/tessivar"
else
  chmod 555 "$work/readonly"
  expect_startup_error "unwritable folder" "$work/readonly/tessivar"
  chmod 755 "$work/readonly"
fi
[ ! -e "$work/readonly/tessivar.ini" ] && pass "unwritable folder: nothing written" || fail "unwritable folder: a file was written"

# Installed into a prefix: started through bin/tessivar, it finds the installed parameter
# file through the link and writes nothing into the prefix.
prefix="$work/prefix"
if cmake --install "$(dirname "$program")" --prefix "$prefix" >/dev/null; then
  listing() { find "$prefix" -printf '%p %s %T@\n' | sort; }
  before=$(listing)
  "$prefix/bin/tessivar" >/dev/null 2>&1 &
  pid=$!
  if id=$(wait_window 612x192); then
    "$x_close" "$id"
    wait_exit "$pid"
    [ "$status" = 0 ] && [ "$(listing)" = "$before" ] && pass "the installed program runs and writes nothing" ||
      fail "installed program: exit status $status, prefix changed: $(diff <(echo "$before") <(listing) | head -3)"
  else
    fail "the installed program opened no main window"
    kill "$pid" 2>/dev/null
  fi
else
  fail "cmake --install failed"
fi

# "Randomize" against a private JACK server and jack_midi_dump.
# A fixed name: JACK frees the table entry of a server that died only for a server of the
# same name, so unique names would fill its eight entries over time.
export JACK_DEFAULT_SERVER="tessivar-program-test"
# Two runs at once would share the server: the second waits for the first.
exec 6>/tmp/tessivar-program-test.lock
flock 6
export JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime --sync --timeout 5000 -n "$JACK_DEFAULT_SERVER" -d dummy -p 128 >/dev/null 2>&1 &
servers+=($!)
for _ in $(seq 200); do jack_lsp >/dev/null 2>&1 && break; sleep 0.05; done
jack_midi_dump > "$work/dump.txt" 2>/dev/null &
clients+=($!)
for _ in $(seq 200); do jack_lsp 2>/dev/null | grep -q 'midi-monitor:input' && break; sleep 0.05; done

# The hex bytes of each message the receiver got, one a line.
received() { awk '{ m = ""; for (i = 2; i <= 4 && $i ~ /^[0-9a-f][0-9a-f]$/; i++) m = m (m ? " " : "") $i; print m }' "$work/dump.txt"; }
# The same without the copies the program sends after an xrun (a loaded machine can cause
# one): it sends recent Control Changes and Note Offs once more, but never one that a later
# Note On made stale, so a copy of either seen since the last Note On is left out.
received_once() { received | awk '{ if ($0 ~ /^9/) delete seen; else if ($0 ~ /^[8b]/ && seen[$0]++) next; print }'; }

install_to "$work/jack"
"$work/jack/tessivar" >/dev/null 2>&1 &
pid=$!
if id=$(wait_window 612x192) && wait_viewable "$id"; then
  xdotool mousemove --window "$id" 40 12 click 1
  deadline=$((SECONDS + 10))
  while [ "$(received | grep -c '^b0')" -lt 34 ] && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
  # Two parameters without a controller both send B0 00 00: the burst is the first 34
  # messages, and anything after is a copy of one of them.
  count=$(received | head -n 34 | grep -c '^b0 ')
  first=$(received | head -n 1)
  others=$(received | tail -n +35 | grep -vxF -f <(received | head -n 34) | wc -l)
  if [ "$count" = 34 ] && [ "$others" = 0 ] && [ "${first% *}" = "b0 4d" ]; then
    pass "Randomize sends 34 Control Changes to the JACK receiver"
  else
    fail "Randomize: $count Control Changes, $others other messages, first '$first'"
  fi
  "$x_close" "$id"
  wait_exit "$pid"
else
  fail "no main window with JACK running"
  kill "$pid" 2>/dev/null
fi

# Closing the window while a key is held: the Note On, then its Note Off and All Notes Off
# before the device closes, every time.
held_ok=0
for run in 1 2 3 4 5; do
  before=$(received_once | wc -l)
  "$work/jack/tessivar" >/dev/null 2>&1 &
  pid=$!
  id=$(wait_window 612x192) && wait_viewable "$id" || { kill "$pid"; continue; }
  xdotool mousemove --window "$id" 335 150 mousedown 1
  deadline=$((SECONDS + 10))
  while [ "$(received_once | tail -n +$((before + 1)) | grep -c '^90 3c 7f')" -lt 1 ] && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
  "$x_close" "$id"
  wait_exit "$pid"
  xdotool mouseup 1
  # jack_midi_dump prints from a thread of its own: give it time to catch up.
  deadline=$((SECONDS + 5))
  while [ "$(received_once | tail -n +$((before + 1)) | wc -l)" -lt 3 ] && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
  got=$(received_once | tail -n +$((before + 1)) | paste -sd, -)
  [ "$got" = "90 3c 7f,80 3c 40,b0 7b 00" ] && held_ok=$((held_ok + 1)) || echo "run $run received: $got"
done
[ "$held_ok" = 5 ] && pass "closing with a key held sends 90 3C 7F, then 80 3C 40 and B0 7B 00 (5 of 5)" || fail "closing with a key held: $held_ok of 5"

# Keeping a sound: Back, a lock, Save Patch and Open Patch, and Panic, each checked on what
# the receiver got. An xrun on a loaded machine can add copies of recent messages, so a patch
# is looked for in order among the lines after a point, copies allowed between.
# The lines of file A, in order, within file B.
in_order() { awk 'BEGIN { i = 0 } NR == FNR { want[n++] = $0; next } i < n && $0 == want[i] { i++ } END { exit !(i == n) }' "$1" "$2"; }
# Waits until at least $1 messages arrived and no more came for a moment; prints the count.
settled() {
  local deadline=$((SECONDS + 10)) last=-1 now
  while [ $SECONDS -lt $deadline ]; do
    now=$(received | wc -l)
    [ "$now" -ge "$1" ] && [ "$now" = "$last" ] && break
    last=$now
    sleep 0.2
  done
  received | wc -l
}
# The messages after line $1.
after() { received | tail -n +$(($1 + 1)); }
# Opens the Patch menu of the main window $id (of process $pid) and waits until it shows.
patch_menu() {
  local shown deadline
  xdotool windowfocus --sync "$id"
  shown=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)
  xdotool mousemove --window "$id" 577 12 click 1
  deadline=$((SECONDS + 5))
  while [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -le "$shown" ] &&
        [ $SECONDS -lt $deadline ]; do sleep 0.05; done
}
# Whether the instrument holds every Control Change of file $1: the last value each of its
# controllers got is the one there.
holds() {
  received | awk 'NR == FNR { want[$1 " " $2] = $3; next } { last[$1 " " $2] = $3 }
    END { for (k in want) if (last[k] != want[k]) exit 1 }' "$1" -
}
# Waits for a window whose title is $1 and prints its id.
wait_titled() {
  local deadline=$((SECONDS + 20)) found
  while [ $SECONDS -lt $deadline ]; do
    found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.1
  done
  return 1
}
# Types a path into the file dialog titled $1 and accepts it.
choose_file() {
  local dialog before
  dialog=$(wait_titled "$1") && wait_viewable "$dialog" || return 1
  before=$(shown_windows)
  xdotool windowfocus --sync "$dialog" type --delay 5 "$2"
  # A completion list may be open over the name: a Return can close just that. Another
  # Return goes only to a dialog still there: on a loaded machine one that took the first
  # may still be closing, and a Return to the main window would press its focused button.
  local try
  for try in 1 2 3; do
    viewable "$dialog" && xdotool windowfocus --sync "$dialog" 2>/dev/null &&
      viewable "$dialog" && xdotool key Return
    wait_view 5 "$dialog" 0 && { no_window_but "$before"; return 0; }
  done
  return 1
}
# The program's windows on the screen, one id a line.
shown_windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | sort; }
# Waits until the program shows no window beyond those in $1: the name's completion list
# fills in from a thread of its own and can still be open as the dialog closes.
no_window_but() {
  local deadline=$((SECONDS + 5))
  while [ -n "$(comm -13 <(echo "$1") <(shown_windows))" ] && [ $SECONDS -lt $deadline ]; do
    sleep 0.05
  done
}
# The program's windows on the screen: id, name and whether it is a popup.
describe_windows() {
  local window
  for window in $(shown_windows); do
    echo "$window \"$(xdotool getwindowname "$window" 2>/dev/null)\" $(xwininfo -id "$window" 2>/dev/null | grep -o 'Override Redirect State: [a-z]*')"
  done | paste -sd';'
}

# Killed right after a Randomize, the program loses nothing: the next run steps Back into
# the patch before it, and Forward into it, byte for byte.
base=$(settled 0)
"$work/jack/tessivar" >"$work/kill.log" 2>&1 &
pid=$!
if id=$(wait_window 612x192) && wait_viewable "$id"; then
  base=$(settled "$base")
  xdotool mousemove --window "$id" 40 12 click 1
  one=$(settled $((base + 34)))
  after "$base" > "$work/kill-first.txt"
  xdotool mousemove --window "$id" 40 12 click 1
  two=$(settled $((one + 34)))
  after "$one" > "$work/kill-second.txt"
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
  # The server, which waits this long for a client that stopped answering, lets go of the
  # killed one's ports first; until then a new client waits for it.
  deadline=$((SECONDS + 60))
  while jack_lsp 2>/dev/null | grep -q '^Tessivar:' && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  "$work/jack/tessivar" >"$work/kill-again.log" 2>&1 &
  pid=$!
  if id=$(wait_window 612x192) && wait_viewable "$id"; then
    two=$(settled "$two")
    xdotool mousemove --window "$id" 426 12 click 1 # Back
    three=$(settled $((two + 34)))
    after "$two" > "$work/kill-back.txt"
    xdotool mousemove --window "$id" 480 12 click 1 # Forward
    settled $((three + 34)) >/dev/null
    after "$three" > "$work/kill-forward.txt"
    if [ "$(wc -l < "$work/kill-first.txt")" -ge 34 ] &&
       in_order <(head -n 34 "$work/kill-first.txt") "$work/kill-back.txt" &&
       in_order <(head -n 34 "$work/kill-second.txt") "$work/kill-forward.txt"; then
      pass "killed after a Randomize, the next run steps Back and Forward into its patches"
    else
      fail "after a kill: Back sent $(paste -sd, "$work/kill-back.txt" | cut -c1-120), Forward sent $(paste -sd, "$work/kill-forward.txt" | cut -c1-120)"
    fi

    # Morph... from the Patch menu: A is the patch before, B the current one,
    # which the instrument holds; Home and End take the slider to either end, and the
    # instrument then holds that patch.
    # Keep (Ctrl+K) writes the current patch as a file of its own, under the name typed.
    patch_menu
    xdotool key Up Up Up Return # Morph..., above Listen... and Find a Sound...
    if morph=$(wait_titled "Morph") && wait_viewable "$morph"; then
      mark=$(settled 0)
      xdotool windowfocus --sync "$morph" key End # B, which it holds: nothing goes out
      mark=$(settled 0)
      xdotool windowfocus --sync "$morph" key Home
      mark=$(settled $((mark + 1)))
      holds "$work/kill-first.txt" && at_a=1 || at_a=0
      xdotool windowfocus --sync "$morph" key End
      settled $((mark + 1)) >/dev/null
      if [ "$at_a" = 1 ] && holds "$work/kill-second.txt"; then
        pass "Morph: at its ends the instrument holds the patch before and the current one"
      else
        fail "Morph: the instrument does not hold A and B at the ends ($at_a)"
      fi
      xdotool windowfocus --sync "$morph" key Escape
      wait_view 5 "$morph" 0 || fail "the morph window did not close"
    else
      fail "the morph window did not open"
    fi
    xdotool windowfocus --sync "$id" key ctrl+k
    if keep=$(wait_titled "Keep Patch") && wait_viewable "$keep"; then
      xdotool windowfocus --sync "$keep" key ctrl+a type --delay 5 "Warm Pad"
      return_until_closed "$keep" || fail "the Keep Patch window did not close"
      deadline=$((SECONDS + 10))
      kept="$XDG_DATA_HOME/Tessivar/kept/tessivar/Warm Pad.mid"
      until [ -s "$kept" ] || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
      [ -s "$kept" ] && pass "Keep writes the patch to the map's folder of kept patches" ||
        fail "Keep: no $kept ($(ls -R "$XDG_DATA_HOME/Tessivar" 2>&1 | tr '\n' ' '))"
    else
      fail "the Keep Patch window did not open"
    fi
    "$x_close" "$id"
    wait_exit "$pid"
  else
    fail "no main window after the kill"
    kill "$pid" 2>/dev/null
  fi
else
  fail "no main window for the kill"
  kill "$pid" 2>/dev/null
fi

base=$(settled 0)
"$work/jack/tessivar" >"$work/patch.log" 2>&1 &
pid=$!
if id=$(wait_window 612x192) && wait_viewable "$id"; then
  base=$(settled "$base")
  xdotool mousemove --window "$id" 40 12 click 1
  one=$(settled $((base + 34)))
  after "$base" > "$work/first.txt"
  xdotool mousemove --window "$id" 40 12 click 1
  two=$(settled $((one + 34)))
  xdotool mousemove --window "$id" 426 12 click 1 # Back
  three=$(settled $((two + 34)))
  after "$two" > "$work/back.txt"
  if [ "$(wc -l < "$work/first.txt")" -ge 34 ] && in_order <(head -n 34 "$work/first.txt") "$work/back.txt" &&
     [ "$(grep -cvxF -f "$work/first.txt" "$work/back.txt")" = 0 ]; then
    pass "Back sends the first patch again, byte for byte"
  else
    fail "Back: sent $(paste -sd, "$work/back.txt" | cut -c1-200) after $(paste -sd, "$work/first.txt" | cut -c1-200)"
  fi

  # Lock the first parameter (controller 77) in the viewer, then Randomize.
  xdotool mousemove --window "$id" 193 12 click 1
  if viewer=$(wait_titled "Tessivar Initialization File") && wait_viewable "$viewer"; then
    xdotool mousemove --window "$viewer" 448 13 click 1
    return_until_closed "$viewer" || fail "the viewer did not close"
  else
    fail "the viewer did not open"
  fi
  xdotool windowfocus --sync "$id"
  xdotool mousemove --window "$id" 40 12 click 1
  four=$(settled $((three + 33)))
  after "$three" > "$work/locked.txt"
  if [ "$(head -n 33 "$work/locked.txt" | grep -c '^b0 ')" = 33 ] && ! grep -q '^b0 4d ' "$work/locked.txt"; then
    pass "a locked parameter is left out of Randomize"
  else
    fail "lock: sent $(paste -sd, "$work/locked.txt" | cut -c1-300)"
  fi

  # Save Patch, then Open Patch: the same messages again.
  xdotool windowfocus --sync "$id" key ctrl+s
  choose_file "Save Patch" "$work/sound.mid" || fail "the Save Patch dialog did not take the name"
  deadline=$((SECONDS + 10))
  until [ -s "$work/sound.mid" ] || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
  xdotool windowfocus --sync "$id" key ctrl+o
  choose_file "Open Patch" "$work/sound.mid" || fail "the Open Patch dialog did not take the name"
  five=$(settled $((four + 33)))
  after "$four" > "$work/opened.txt"
  if [ -s "$work/sound.mid" ] && in_order <(head -n 33 "$work/locked.txt") "$work/opened.txt" &&
     [ "$(grep -cvxF -f "$work/locked.txt" "$work/opened.txt")" = 0 ]; then
    pass "Save Patch, then Open Patch sends the same bytes"
  else
    fail "patch file: $(ls -l "$work/sound.mid" 2>&1); sent $(paste -sd, "$work/opened.txt" | cut -c1-300)"
  fi

  # Panic: All Sound Off and All Notes Off on every channel.
  xdotool windowfocus --sync "$id" key Escape
  settled $((five + 32)) >/dev/null
  for channel in 0 1 2 3 4 5 6 7 8 9 a b c d e f; do printf 'b%s 78 00\nb%s 7b 00\n' $channel $channel; done > "$work/panic-want.txt"
  after "$five" > "$work/panic.txt"
  if in_order "$work/panic-want.txt" "$work/panic.txt" && [ "$(grep -cvxF -f "$work/panic-want.txt" "$work/panic.txt")" = 0 ]; then
    pass "Panic sends its 32 Control Changes"
  else
    fail "Panic: sent $(paste -sd, "$work/panic.txt" | cut -c1-300)"
  fi

  # The computer's C key held for two seconds, through the X server's automatic repeat: the
  # instrument hears one Note On, and its Note Off and one All Notes Off once the key is let go.
  # Copies an xrun adds are left out, as for closing with a key held.
  settled 0 >/dev/null
  held=$(received_once | wc -l)
  xdotool windowfocus --sync "$id" keydown c
  sleep 2 # the key is held this long, as a player would
  xdotool keyup c
  deadline=$((SECONDS + 5))
  while ! received_once | tail -n +$((held + 1)) | grep -q '^b0 7b' && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
  settled 0 >/dev/null
  received_once | tail -n +$((held + 1)) > "$work/held.txt"
  if [ "$(grep -c '^90 3c' "$work/held.txt")" = 1 ] && [ "$(grep -c '^b0 7b' "$work/held.txt")" = 1 ] &&
     [ "$(grep -E '^(80 3c|b0 7b)' "$work/held.txt" | paste -sd,)" = "80 3c 40,b0 7b 00" ]; then
    pass "a held C key is one Note On, whatever its repeats, and its release 80 3C 40, then B0 7B 00"
  else
    fail "held C: sent $(paste -sd, "$work/held.txt" | cut -c1-300)"
  fi
  # A CC/NRPN chart through "Open File...": Randomize reaches every parameter but the Setup
  # ones (bank select, Local Control, a global tempo, a second row on Cutoff's controller),
  # which start locked, and the Command one (a preset save), which is never sent. Copies
  # that an xrun adds are the same bytes, so Cutoff's controller with two values would be
  # both rows.
  six=$(settled 0)
  header=manufacturer,device,section,parameter_name,parameter_description,cc_msb,cc_lsb,cc_min_value,cc_max_value,cc_default_value,nrpn_msb,nrpn_lsb,nrpn_min_value,nrpn_max_value,nrpn_default_value,orientation,notes,usage
  printf '%s\r\n' "$header" \
    'Acme,One,Filter,Cutoff,,74,,0,127,,,,,,,,,' \
    'Acme,One,,Mode,,81,,,,,,,,,,,,0: A; 1-3: B; 4: C' \
    'Acme,One,,Bank,,0,,0,127,,,,,,,,,' \
    'Acme,One,,Pitch,,16,48,,,,,,,,,,,' \
    'Acme,One,,Detune,,,,,,,9,82,100,9000,,,,' \
    'Acme,One,,Local Control,,122,,0,127,,,,,,,,,0-63: Off; 64-127: On' \
    'Acme,One,Preset,Save,,85,,0,127,,,,,,,,,' \
    'Acme,One,Global,Tempo,,86,,0,127,,,,,,,,,' \
    'Acme,One,Mod,Cutoff,,74,,0,127,,,,,,,,,' >"$work/synth.csv"
  xdotool mousemove --window "$id" 118 12 click 1
  choose_file "Select a file" "$work/synth.csv" || fail "the Open File dialog did not take the chart"
  xdotool windowfocus --sync "$id"
  xdotool mousemove --window "$id" 40 12 click 1
  settled $((six + 10)) >/dev/null
  if [ "$(settled 0)" = "$six" ]; then
    # Seen once on a loaded machine, and not since: the first click after the dialog
    # closed went nowhere. What was on the screen is told, and the click made again.
    echo "NOTE: the first Randomize after the chart's dialog sent nothing; windows: $(describe_windows)"
    xdotool windowfocus --sync "$id"
    xdotool mousemove --window "$id" 40 12 click 1
    settled $((six + 10)) >/dev/null
  fi
  after "$six" > "$work/chart.txt"
  printf 'b0 4a\nb0 51\nb0 10\nb0 30\nb0 63\nb0 62\nb0 06\nb0 26\nb0 65\nb0 64\n' > "$work/chart-want.txt"
  if in_order "$work/chart-want.txt" <(cut -d' ' -f1,2 "$work/chart.txt") &&
     grep -qx 'b0 63 09' "$work/chart.txt" && grep -qx 'b0 62 52' "$work/chart.txt" &&
     grep -Eqx 'b0 51 0[014]' "$work/chart.txt" && ! grep -Eq '^b0 (00|7a|55|56) ' "$work/chart.txt" &&
     [ "$(awk '!seen[$0]++' "$work/chart.txt" | grep -c '^b0 4a ')" = 1 ]; then
    pass "a chart opened through the dialog: Randomize reaches every unlocked parameter"
  else
    fail "chart: sent $(paste -sd, "$work/chart.txt" | cut -c1-300); windows: $(describe_windows)"
  fi

  # Output Spacing... at 20 ms through the Patch menu and its dialog: the next Randomize
  # arrives whole and in order, and the spacing is kept for the device.
  seven=$(settled 0)
  patch_menu
  xdotool key Down Down Down Return # Output Spacing..., below Save Patch... and Open Patch...
  if spacing=$(wait_titled "Output Spacing") && wait_viewable "$spacing"; then
    xdotool windowfocus --sync "$spacing" key ctrl+a type 20
    return_until_closed "$spacing" || fail "the Output Spacing dialog did not close"
    xdotool windowfocus --sync "$id"
    xdotool mousemove --window "$id" 40 12 click 1
    settled $((seven + 10)) >/dev/null
    after "$seven" > "$work/paced.txt"
    if in_order "$work/chart-want.txt" <(cut -d' ' -f1,2 "$work/paced.txt") &&
       grep -q '^\[Spacing\]' "$work/config/Tessivar/Tessivar.conf" 2>/dev/null; then
      pass "a chart's Randomize at an output spacing of 20 ms arrives whole and in order"
    else
      fail "paced: sent $(paste -sd, "$work/paced.txt" | cut -c1-300); settings: $(grep -A2 Spacing "$work/config/Tessivar/Tessivar.conf" 2>&1)"
    fi
  else
    fail "the Output Spacing dialog did not open"
  fi

  # "Learn Map..." in the viewer: knobs a JACK client plays become the map in use, and
  # Randomize then reaches every learned controller.
  eight=$(settled 0)
  mkfifo "$work/knobs.fifo"
  exec 7<>"$work/knobs.fifo"
  "$knob_player" <&7 >"$work/knobs.log" 2>&1 &
  clients+=($!)
  deadline=$((SECONDS + 10))
  until grep -q ready "$work/knobs.log" || [ $SECONDS -ge $deadline ]; do sleep 0.05; done
  xdotool windowfocus --sync "$id"
  xdotool mousemove --window "$id" 193 12 click 1
  if viewer=$(wait_titled "Tessivar Initialization File") && wait_viewable "$viewer"; then
    xdotool mousemove --window "$viewer" 133 432 click 1
    if learn=$(wait_titled "Learn Map") && wait_viewable "$learn"; then
      xdotool windowfocus --sync "$learn" key alt+s
      # Learning has started once the program's input listens to the knobs.
      deadline=$((SECONDS + 10))
      until jack_lsp -c 2>/dev/null | grep -A1 '^knobs:out' | grep -q ':in$' || [ $SECONDS -ge $deadline ]; do sleep 0.05; done
      echo play >&7
      deadline=$((SECONDS + 10))
      until grep -q played "$work/knobs.log" || [ $SECONDS -ge $deadline ]; do sleep 0.05; done
      xdotool windowfocus --sync "$learn" key alt+o
      xdotool windowfocus --sync "$learn" key alt+v
      choose_file "Save Learned Map" "$work/learned.ini" || fail "the Save Learned Map dialog did not take the name"
      wait_view 20 "$learn" 0 || fail "the Learn Map window did not close"
    else
      fail "the Learn Map window did not open"
    fi
    return_until_closed "$viewer" || fail "the viewer did not close after Learn Map"
  else
    fail "the viewer did not open for Learn Map"
  fi
  xdotool windowfocus --sync "$id"
  xdotool mousemove --window "$id" 40 12 click 1
  settled $((eight + 13)) >/dev/null
  after "$eight" > "$work/learned.txt"
  # Rows in the order the knobs first moved; the knob on channel 2 counts too, as the
  # channel filter is left at "Any".
  printf 'b0 4a\nb0 47\nb0 50\nb0 10\nb0 30\nb0 63\nb0 62\nb0 06\nb0 26\nb0 4b\nb0 65\nb0 64\n' > "$work/learned-want.txt"
  if in_order "$work/learned-want.txt" <(cut -d' ' -f1,2 "$work/learned.txt") &&
     grep -Eqx 'b0 50 (00|40|7f)' "$work/learned.txt" && grep -qx 'b0 63 09' "$work/learned.txt" &&
     ! grep -Eq '^(b1|b0 (00|20|40|7b)) ' "$work/learned.txt" && grep -q '^\[NRPN 1234\]' "$work/learned.ini" &&
     tr -d '\r' <"$work/learned.ini" | grep -A4 '^\[Controller 74\]' | grep -qx 'RangeMin=0'; then
    pass "a map learned from a JACK client's knobs: Randomize reaches every learned controller"
  else
    fail "learned: sent $(paste -sd, "$work/learned.txt" | cut -c1-300); file: $(paste -sd' ' "$work/learned.ini" 2>&1 | cut -c1-600)"
  fi
  "$x_close" "$id"
  wait_exit "$pid"
  [ "$status" = 0 ] || { fail "exit status $status after the patch commands"; sed 's/^/  /' "$work/patch.log"; }
else
  fail "no main window for the patch commands"
  kill "$pid" 2>/dev/null
fi

# Listening to the test instrument: its MIDI input chosen in the device list, its audio output
# in the Listen window, then Ctrl+L auditions the patch and Keep writes it with its figures.
mkfifo "$work/synth.fifo"
exec 9<>"$work/synth.fifo"
"$synth_client" <&9 >"$work/synth.log" 2>&1 &
clients+=($!)
deadline=$((SECONDS + 10))
until grep -q ready "$work/synth.log" || [ $SECONDS -ge $deadline ]; do sleep 0.05; done
history_file="$XDG_DATA_HOME/Tessivar/history"
# Started again, the program opens the map in use when it last closed, the learned one: its
# kept patches go into the folder named after it.
kept_dir="$XDG_DATA_HOME/Tessivar/kept/learned"
"$work/jack/tessivar" >"$work/listen.log" 2>&1 &
pid=$!
if id=$(wait_window 612x192) && wait_viewable "$id"; then
  xdotool mousemove --window "$id" 200 85 click 1 # the device list
  sleep 0.3 # it opens under the pointer
  xdotool type --delay 50 "syn"
  xdotool key Return
  xdotool mousemove --window "$id" 40 12 click 1 # Randomize
  patch_menu
  xdotool key Up Up Return # Listen..., above Find a Sound...
  if listen=$(wait_titled "Listen") && wait_viewable "$listen"; then
    xdotool windowfocus --sync "$listen" type --delay 50 "syn" # the left input's list
    xdotool windowfocus --sync "$listen" key Tab Tab space # Connect
    deadline=$((SECONDS + 10))
    until jack_lsp -c 2>/dev/null | grep -A1 '^synth:out' | grep -q '^[[:space:]]*Tessivar:in_left$' ||
          [ $SECONDS -ge $deadline ]; do sleep 0.05; done
    size=$(stat -c %s "$history_file" 2>/dev/null || echo 0)
    xdotool windowfocus --sync "$id" key ctrl+l
    # The figures enter the history once the audition (1.5 s) was measured.
    deadline=$((SECONDS + 15))
    until [ "$(stat -c %s "$history_file" 2>/dev/null || echo 0)" -gt "$size" ] ||
          [ $SECONDS -ge $deadline ]; do sleep 0.1; done
    xdotool windowfocus --sync "$id" key ctrl+k
    if keep=$(wait_titled "Keep Patch") && wait_viewable "$keep"; then
      xdotool windowfocus --sync "$keep" key ctrl+a type --delay 5 "Heard"
      return_until_closed "$keep" || fail "the Keep Patch window did not close after listening"
    fi
    kept="$kept_dir/Heard.mid"
    deadline=$((SECONDS + 10))
    until [ -s "$kept" ] || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
    loudness=$(grep -ao 'Tessivar sound 1: [^ ]*' "$kept" 2>/dev/null | cut -d' ' -f4)
    if [ -n "$loudness" ] && awk -v l="$loudness" 'BEGIN { exit !(l > -60) }'; then
      pass "the Listen window hears the instrument: Ctrl+L measures the patch ($loudness LUFS), kept with it"
      pass "started again, the program opens the map in use when it closed (learned.ini)"
    else
      fail "listening: connections $(jack_lsp -c 2>/dev/null | grep -A2 '^synth' | tr '\n' ' '); kept: $(ls -R "$XDG_DATA_HOME/Tessivar/kept" 2>&1 | tr '\n' ' ') figures '$loudness'"
    fi

    # Find a Sound... from the Patch menu: a note of the instrument's own as the target file,
    # a search of 50 auditions, at the end of which the best five are kept after the file.
    "$synth_client" --note "$work/target note.wav"
    xdotool windowmove --sync "$listen" 900 700 # off the main window's Patch button
    patch_menu
    xdotool key f # Find a Sound..., by its mnemonic
    if find=$(wait_titled "Find a Sound") && wait_viewable "$find"; then
      xdotool windowfocus --sync "$find" type --delay 5 "$work/target note.wav"
      xdotool windowfocus --sync "$find" key alt+b ctrl+a type --delay 20 "50"
      xdotool windowfocus --sync "$find" key alt+s
      found="$kept_dir/target note 5.mid"
      # 50 auditions of half a second, each sent first.
      deadline=$((SECONDS + 90))
      until [ -s "$found" ] || [ $SECONDS -ge $deadline ]; do sleep 0.2; done
      if [ -s "$found" ] && [ -s "$kept_dir/target note 1.mid" ] &&
         grep -aq 'Tessivar sound 1: ' "$found"; then
        pass "Find a Sound searches for a target file's sound in 50 auditions and keeps the best five"
      else
        fail "Find a Sound: kept $(ls -R "$XDG_DATA_HOME/Tessivar/kept" 2>&1 | tr '\n' ' ')"
      fi
    else
      fail "the Find a Sound window did not open: $(kill -0 $pid && echo alive) listen=$listen $(xwininfo -root -tree 2>&1 | grep -E 'Listen|Find|Tessivar|Keep' | tr '\n' ' ') $(tail -c 300 "$work/listen.log")"
    fi
  else
    fail "the Listen window did not open"
  fi
  "$x_close" "$id"
  wait_exit "$pid"
else
  fail "no main window for listening"
  kill "$pid" 2>/dev/null
fi

summary
