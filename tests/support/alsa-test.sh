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
if ! "$root/tools/run-in-vm.sh" --prepare >/tmp/alsa-test-prepare.$$ 2>&1; then
  echo "SKIPPED: no /dev/snd/seq here and no virtual machine can run:"
  cat /tmp/alsa-test-prepare.$$
  rm -f /tmp/alsa-test-prepare.$$
  exit 77
fi
rm -f /tmp/alsa-test-prepare.$$
echo "No /dev/snd/seq here: running in a virtual machine with the kernel's sequencer"
ALSAVM_RW="" exec "$root/tools/run-in-vm.sh" "$@"
