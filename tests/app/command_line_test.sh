#!/usr/bin/env bash
# The program's command line without any display: help, version, errors, and converting a
# CC/NRPN chart and a parameter file to parameter files.
# Usage: command_line_test.sh TESSIVAR
set -uo pipefail
program=$1
. "$(dirname "$0")/../support/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No display and no platform: anything that tried to open a window would fail.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# Runs the program with the arguments after the expected exit status; out and err hold its
# output.
expect() {
  local status=$1 what=$2
  shift 2
  "$program" "$@" >"$work/out" 2>"$work/err"
  local got=$?
  if [ "$got" = "$status" ]; then pass "$what (exit $got)"; else fail "$what: exit $got, not $status; $(cat "$work/err")"; fi
}
# The file holds exactly the one line given.
one_line() {
  local file=$1 line=$2 what=$3
  if [ "$(wc -l <"$file")" = 1 ] && [ "$(cat "$file")" = "$line" ]; then pass "$what"; else fail "$what: $(cat "$file")"; fi
}

expect 0 "--version" --version
one_line "$work/out" "tessivar $("$program" -v | cut -d' ' -f2)" "--version prints the name and version"
expect 0 "--help" --help
head -3 "$work/out" | grep -q '^Usage: tessivar  *opens the window$' &&
  sed -n 2p "$work/out" | grep -q '^  *tessivar --convert-map IN OUT ' &&
  sed -n 3p "$work/out" | grep -q '^  *tessivar --help | --version$' &&
  pass "--help shows each form of use on its own line" || fail "--help: $(cat "$work/out")"
expect 1 "an unknown option" --bogus
one_line "$work/err" "tessivar: Unknown option 'bogus'." "an unknown option is named"
expect 1 "a file without --convert-map" "$work/x.csv"
expect 1 "--convert-map with one file" --convert-map "$work/x.csv"

header=manufacturer,device,section,parameter_name,parameter_description,cc_msb,cc_lsb,cc_min_value,cc_max_value,cc_default_value,nrpn_msb,nrpn_lsb,nrpn_min_value,nrpn_max_value,nrpn_default_value,orientation,notes,usage
printf '%s\r\n' "$header" \
  'Acme,One,Filter,Cutoff,,74,,0,127,,,,,,,,,' \
  'Acme,One,,"Mode, main",,81,,,,,,,,,,,,0: A; 1-3: B' \
  'Acme,One,,Detune,,,,,,,9,82,100,9000,,,,' \
  'Acme,One,,Pitch,,16,48,,,,,,,,,,,' \
  'Acme,One,,Nothing,,,,,,,,,,,,,,' \
  'Acme,One,Global,Tempo,,90,,0,127,,,,,,,,,' \
  'Acme,One,Preset,Save,,91,,0,127,,,,,,,,,' >"$work/acme.csv"
expect 0 "converting a chart" --convert-map "$work/acme.csv" "$work/acme.ini"
one_line "$work/out" "6 parameters read from acme.csv (4 sound, 1 setup, 1 command), 2 start locked, 1 row skipped: 1 with neither a controller nor an NRPN (line 6)" \
  "the conversion says what it read"
grep -q '^\[Mode, main\]' "$work/acme.ini" && grep -q '^NRPN=1234' "$work/acme.ini" &&
  grep -q '^ControllerLSB=48' "$work/acme.ini" && pass "the parameter file holds the chart's parameters" ||
  fail "the parameter file: $(cat "$work/acme.ini")"
[ "$(grep -c '^Role=' "$work/acme.ini")" = 6 ] && grep -A3 '^\[Global: Tempo\]' "$work/acme.ini" | grep -q '^Role=Setup' &&
  grep -A3 '^\[Preset: Save\]' "$work/acme.ini" | grep -q '^Role=Command' &&
  pass "the parameter file keeps each parameter's role" || fail "the roles: $(cat "$work/acme.ini")"
expect 0 "converting the parameter file again" --convert-map "$work/acme.ini" "$work/again.ini"
one_line "$work/out" "6 parameters read from acme.ini (4 sound, 1 setup, 1 command), 2 start locked" \
  "converting a parameter file says what it read"
cmp -s "$work/acme.ini" "$work/again.ini" && pass "it converts to itself" || fail "a second conversion differs"

printf '%s\n' "$header" 'Acme,One,,"Broken,,74' >"$work/broken.csv"
expect 1 "a broken chart" --convert-map "$work/broken.csv" "$work/broken.ini"
one_line "$work/err" "tessivar: Cannot read the CC/NRPN chart $work/broken.csv: line 2: a quoted field does not end before the end of the file" \
  "a broken chart is named with its line"
[ ! -e "$work/broken.ini" ] && pass "nothing is written for it" || fail "a file was written"
printf '%s\n' manufacturer,device,section,sound_name,sound_description,midi_channel,note_number_min_value,note_number_max_value,note_number_default_value,comments,velocity_usage \
  'Acme,Drums,,Kick,,10,36,36,36,,' >"$work/Drums.triggers.csv"
expect 1 "a trigger chart" --convert-map "$work/Drums.triggers.csv" "$work/drums.ini"
one_line "$work/err" "tessivar: Cannot open $work/Drums.triggers.csv: it is a trigger chart (it lists notes that play sounds, not parameters)" \
  "a trigger chart is refused by name"
[ ! -e "$work/drums.ini" ] && pass "nothing is written for it" || fail "a file was written"
printf '[Fine]\n[Bad]\nRangeMin=3\nRangeMax=1\n' >"$work/bad.ini"
expect 1 "a broken parameter file" --convert-map "$work/bad.ini" "$work/out.ini"
one_line "$work/err" "tessivar: Cannot read $work/bad.ini: Error: parameter \"Bad\" RangeMin is greater than RangeMax." \
  "a broken parameter file is named with its section"
expect 1 "a missing file" --convert-map "$work/missing.csv" "$work/out.ini"
one_line "$work/err" "tessivar: Cannot read $work/missing.csv: No such file or directory" "a missing file is named"
expect 1 "a folder that cannot be written" --convert-map "$work/acme.csv" "$work/no/such/folder.ini"
grep -q "^tessivar: Cannot save the map $work/no/such/folder.ini: " "$work/err" &&
  pass "the file that cannot be written is named" || fail "$(cat "$work/err")"

summary
