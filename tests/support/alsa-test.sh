#!/usr/bin/env bash
# Runs a test program that needs the ALSA sequencer: directly where /dev/snd/seq exists,
# otherwise inside a throwaway virtual machine with a real kernel sequencer
# (tools/run-in-vm.sh). Exits 77 (skipped), saying why, only where neither can be had.
# Usage: alsa-test.sh PROGRAM [ARGS...]
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -c /dev/snd/seq ]; then
  exec "$@"
fi
if ! prepared=$("$root/tools/run-in-vm.sh" --prepare 2>&1); then
  echo "SKIPPED: no /dev/snd/seq here and no virtual machine can run:"
  echo "$prepared"
  exit 77
fi
echo "No /dev/snd/seq here: running in a virtual machine with the kernel's sequencer"
ALSAVM_RW="" exec "$root/tools/run-in-vm.sh" "$@"
