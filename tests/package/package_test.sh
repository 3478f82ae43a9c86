#!/usr/bin/env bash
# The Debian package, built from this build tree with cpack: lintian finds no error, it holds
# what `cmake --install` puts in place, and it installs with apt and runs in a window. The
# install happens inside a throwaway virtual machine over this machine's own file system
# (tools/run-in-vm.sh), so nothing is installed here. Exit 77 (skipped) only when no virtual
# machine can be run here. Usage: package_test.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "$build/package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/../support/checks.sh"

if ! (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >cpack.log 2>&1); then
  cat "$work/cpack.log"
  echo "FAIL: cpack could not build the package"
  exit 1
fi
deb=$(ls "$work"/tessivar_*_*.deb)
pass "cpack built $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
case $depends in
*libqt6widgets6*librtmidi6*) pass "dependencies from dpkg-shlibdeps: $depends" ;;
*) fail "dependencies lack Qt or RtMidi: $depends" ;;
esac

lintian "$deb" >"$work/lintian.log" 2>&1
if grep -q '^E:' "$work/lintian.log"; then
  fail "lintian reports errors:"
  grep '^E:' "$work/lintian.log"
else
  pass "lintian: no errors ($(grep -c '^W:' "$work/lintian.log") warnings)"
fi

# The files cmake --install puts under /usr, staged in a folder of the test's own.
DESTDIR="$work/staged" cmake --install "$build" --prefix /usr >/dev/null
(cd "$work/staged" && find . ! -type d | sort) >"$work/installed.txt"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/ -> .*/, ""); print $NF }' | sort >"$work/packaged.txt"
if diff "$work/installed.txt" "$work/packaged.txt" >"$work/diff.txt"; then
  pass "the package holds the $(wc -l <"$work/installed.txt") files cmake --install puts in place"
else
  fail "the package differs from what cmake --install puts in place:"
  cat "$work/diff.txt"
fi

if ! "$root/tools/run-in-vm.sh" --prepare >"$work/vm.log" 2>&1; then
  cat "$work/vm.log"
  echo "SKIPPED: no virtual machine can run here, so the package was not installed"
  [ $failed -eq 0 ] && exit 77 || exit 1
fi
# Under QEMU's own emulation (where KVM cannot run) the install takes 2.5 minutes on an idle
# machine and may take twice that on a busy one.
ALSAVM_RW="$work" ALSAVM_TIMEOUT=540 "$root/tools/run-in-vm.sh" \
  "$root/tests/package/install-and-run.sh" "$deb" >"$work/install.log" 2>&1
status=$?
cat "$work/install.log"
[ $status -eq 0 ] && pass "installed with apt in the virtual machine, and ran" ||
  fail "the install in the virtual machine failed (exit $status)"

summary
