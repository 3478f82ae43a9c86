#!/usr/bin/env bash
# The VM runner's choice of how to run the VM: emulation when asked, KVM when asked and it
# answers, and emulation when the probe boot finds KVM hanging (a probe whose CPU never
# starts, as on machines where /dev/kvm is there but a VM started with it never prints a
# line). A machine where no VM can run at all fails it: the ALSA and package tests need one.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
runner="$root/tools/run-in-vm.sh"
failed=0
fail() { echo "FAIL: $*"; failed=1; }
pass() { echo "ok: $*"; }

if ! prepared=$("$runner" --prepare 2>&1); then
  echo "FAIL: no virtual machine can run here:"
  echo "$prepared"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the runner with the environment given; its exit code, and its stderr in $work/err.
run() {
  env "$@" ALSAVM_RW="" ALSAVM_TIMEOUT=120 "$runner" sh -c 'echo inside; exit 3' \
    >"$work/out" 2>"$work/err"
}

run ALSAVM_ACCEL=tcg
rc=$?
if [ $rc -eq 3 ] && grep -q inside "$work/out" &&
  grep -q "the VM runs under QEMU's own emulation (TCG)" "$work/err"; then
  pass "emulation when asked, the command's output and exit code handed back"
else
  fail "emulation when asked: exit $rc, out $(cat "$work/out"), err $(cat "$work/err")"
fi

if [ -w /dev/kvm ]; then
  run ALSAVM_PROBE_FREEZE=1 ALSAVM_PROBE_SECONDS=3
  rc=$?
  if [ $rc -eq 3 ] && grep -q "KVM did not boot a VM within 3s" "$work/err" &&
    grep -q "under QEMU's own emulation" "$work/err"; then
    pass "a KVM that never answers is found out by the probe and emulation runs the VM"
  else
    fail "a hanging KVM: exit $rc, err $(cat "$work/err")"
  fi
  # KVM itself, where this machine's probe found it answering.
  cache=${ALSAVM_CACHE:-/var/cache/alsa-vm}/accel
  "$runner" true 2>/dev/null # probes once for this boot, if not done yet
  if [ "$(sed -n 2p "$cache" 2>/dev/null)" = kvm ]; then
    run ALSAVM_ACCEL=kvm
    rc=$?
    if [ $rc -eq 3 ] && grep -q "the VM runs with KVM" "$work/err"; then
      pass "KVM when asked"
    else
      fail "KVM when asked: exit $rc, err $(cat "$work/err")"
    fi
  else
    echo "note: KVM does not answer on this machine (the probe said so); its own path is not run"
  fi
else
  echo "note: no writable /dev/kvm here; the probe's paths are not run"
fi
exit $failed
