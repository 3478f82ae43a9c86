#!/usr/bin/env bash
# Times our loader and Python's configparser on the same file of 128 list sections with
# Value0..Value127 each, both reading every key, and prints the ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/bench/load_file ] || cmake --build build --target load_file >/dev/null

file=$(mktemp --suffix=.ini)
trap 'rm -f "$file"' EXIT
python3 - "$file" <<'PY'
import sys
with open(sys.argv[1], "w", newline="") as f:
    for s in range(128):
        f.write(f"[List {s}]\r\nController={s}\r\nType=List\r\n")
        for v in range(128):
            f.write(f"Value{v}={v}\r\n")
PY

times=20
ours=$(build/bench/load_file "$file" "$times")
theirs=$(python3 - "$file" "$times" <<'PY'
import configparser, sys, time
path, times = sys.argv[1], int(sys.argv[2])
start = time.perf_counter()
for _ in range(times):
    ini = configparser.ConfigParser(interpolation=None, strict=False)
    ini.read(path)
    for section in ini.sections():
        ini.get(section, "Type")
        ini.getint(section, "Controller")
        for v in range(128):
            if ini.has_option(section, f"Value{v}"):
                ini.getint(section, f"Value{v}")
print(f"{(time.perf_counter() - start) * 1000 / times:.3f}")
PY
)
echo "128 x 128 file, mean of $times loads"
echo "tessivar:     $ours ms"
echo "configparser: $theirs ms"
python3 -c "print(f'ratio (ours / configparser): {$ours / $theirs:.2f}')"
