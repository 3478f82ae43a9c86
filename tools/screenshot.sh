#!/usr/bin/env bash
# Renders the windows to docs/*.png, with a JACK MIDI receiver in the device list.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target tessivar_screenshot >/dev/null
mkdir -p docs

export JACK_DEFAULT_SERVER="tessivar-screenshot" # fixed: see tests/app/program_test.sh
export JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy >/dev/null 2>&1 &
jack=$!
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null' EXIT
for _ in $(seq 200); do jack_lsp >/dev/null 2>&1 && break; sleep 0.05; done
jack_midi_dump >/dev/null 2>&1 &
for _ in $(seq 200); do jack_lsp 2>/dev/null | grep -q 'midi-monitor:input' && break; sleep 0.05; done

build/tools/tessivar_screenshot docs
ls docs/*.png
