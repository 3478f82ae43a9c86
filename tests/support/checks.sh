# Sourced by the shell tests: PASS and FAIL lines and their count, the closing line, and the
# program's windows as the X server lists them.
passed=0
failed=0
pass() { echo "PASS: $1"; passed=$((passed + 1)); }
fail() { echo "FAIL: $1"; failed=$((failed + 1)); }
# Prints "N passed, N failed"; true when nothing failed.
summary() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
}
# Top-level windows titled Tessivar, one "ID WIDTHxHEIGHT" a line (Qt's 1x1 helper left out).
windows() {
  xwininfo -root -children 2>/dev/null |
    awk '/"Tessivar": \(/ { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) { split($i, g, "+"); if (g[1] != "1x1") print $1, g[1] } }'
}
