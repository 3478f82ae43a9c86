#!/usr/bin/env bash
# Renders the windows to docs/*.png, with a JACK MIDI receiver in the device list; the Find a
# Sound window with a search of the test instrument.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target tessivar_screenshot knob_player synth_client find_sound_picture >/dev/null
mkdir -p docs

export JACK_DEFAULT_SERVER="tessivar-screenshot" # fixed: see tests/app/program_test.sh
export JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy >/dev/null 2>&1 &
jack=$!
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null' EXIT
for _ in $(seq 200); do jack_lsp >/dev/null 2>&1 && break; sleep 0.05; done
jack_midi_dump >/dev/null 2>&1 &
for _ in $(seq 200); do jack_lsp 2>/dev/null | grep -q 'midi-monitor:input' && break; sleep 0.05; done

# An instrument whose knobs are turned, for the learning window: it plays once the
# program's input listens to it.
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
mkfifo "$work/knobs"
exec 7<>"$work/knobs"
build/tests/app/knob_player <&7 >/dev/null 2>&1 &
for _ in $(seq 200); do jack_lsp 2>/dev/null | grep -q '^knobs:out' && break; sleep 0.05; done
(
  for _ in $(seq 400); do
    jack_lsp -c 2>/dev/null | grep -A1 '^knobs:out' | grep -q '^[[:space:]].*:in$' && break
    sleep 0.05
  done
  echo play >&7
) &

# The test instrument, for the Listen window: it plays what it is sent, for as long as its
# standard input stays open.
mkfifo "$work/synth"
exec 8<>"$work/synth"
build/tests/app/synth_client <&8 >/dev/null 2>&1 &
for _ in $(seq 200); do jack_lsp 2>/dev/null | grep -q '^synth:out' && break; sleep 0.05; done

build/tools/tessivar_screenshot docs
QT_QPA_PLATFORM=offscreen build/tests/ui/find_sound_picture docs/findsound.png
ls docs/*.png
