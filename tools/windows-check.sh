#!/usr/bin/env bash
# The Windows stage of CI. Cross-builds the 64-bit module (tessarin.8bf) and the stand-in
# host (tessarin-host.exe) with mingw-w64, checks that the module exports PluginMain and
# carries its resources byte for byte, then runs the Windows stand-in host and module under
# Wine on a few images and settings and compares every mask with the Linux build's.
# Uses the release build (tools/run-tests.sh builds it) for the Linux side.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS=0

linux=build/release
win=build/windows
work=$win/check
objdump=x86_64-w64-mingw32-objdump

say() { echo "windows-check: $*"; }
fail() {
  echo "windows-check: FAILED: $*" >&2
  exit 1
}

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v "$objdump" >/dev/null; then
  say "SKIPPED: the mingw-w64 cross compiler (g++-mingw-w64-x86-64-posix) is not installed"
  exit 0
fi

say "building the Linux module and stand-in host"
cmake --preset release >/dev/null
cmake --build --preset release --target tessarin tessarin-host tessarin-sample \
  tessarin_resource_files >/dev/null
say "cross-building the Windows module and stand-in host"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" >/dev/null || {
  cmake --build --preset windows -j 1 | tail -40
  fail "the Windows build failed"
}
say "cross build done after ${SECONDS}s"

module=$win/bin/tessarin.8bf
host_exe=$win/bin/tessarin-host.exe
linux_module=$linux/bin/tessarin.so
linux_host=$linux/bin/tessarin-host
generated=$linux/resources/generated
for f in "$module" "$host_exe" "$linux_module" "$linux_host" "$linux/bin/tessarin-sample"; do
  [ -f "$f" ] || fail "$f was not built"
done

# The module is a 64-bit DLL whose only export is PluginMain and which needs no runtime
# DLL beside it.
"$objdump" -f "$module" | grep -q "file format pei-x86-64" || fail "$module is not a 64-bit module"
exports=$("$objdump" -p "$module" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^\s*\[\s*[0-9]*\] //p')
[ "$exports" = "PluginMain" ] || fail "$module exports '${exports//$'\n'/ }' instead of PluginMain alone"
for exe in "$module" "$host_exe"; do
  imports=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')
  if grep -Eiq 'libgomp|libstdc|libgcc|libwinpthread' <<<"$imports"; then
    fail "$exe needs runtime DLLs: $imports"
  fi
done
say "PluginMain is the module's one export; imports: $imports"

# Resources, read from the file as a host does, against the generator's bytes.
mkdir -p "$work"
python3 tools/pe_resources.py list "$module" >"$work/resources.txt"
for entry in "PIPL	16000	1033	418" "AETE	16000	1033	217" "DIALOG	16000	1033" \
  "DIALOG	VOXANCORVANTIDELLITPARAM	1033" "MENU	VOXANCORVANTIDELLITMENU	1033" \
  "VERSION	1	1033"; do
  grep -q "^$entry" "$work/resources.txt" || fail "no resource '$entry' in $module"
done
python3 tools/pe_resources.py dump "$module" PIPL 16000 1033 | cmp - "$generated/pipl.bin" ||
  fail "the module's property list differs from the generator's"
python3 tools/pe_resources.py dump "$module" AETE 16000 1033 | cmp - "$generated/aete.bin" ||
  fail "the module's scripting dictionary differs from the generator's"
python3 tools/pe_resources.py strings "$module" | diff - "$generated/strings.txt" ||
  fail "the module's string table differs from the generator's"
say "resources match byte for byte ($(wc -l <"$work/resources.txt") resources)"

wine=$(command -v wine64 || true)
if [ -z "$wine" ] && [ -x /usr/lib/wine/wine64 ]; then wine=/usr/lib/wine/wine64; fi
if [ -z "$wine" ]; then
  say "SKIPPED the run under Wine: wine64 is not installed (Debian package wine64)"
  say "done in ${SECONDS}s without the Wine run"
  exit 0
fi

# A prefix of our own, no display, no add-on installers, no debug chatter.
export WINEPREFIX="$PWD/$win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
rm -rf "$WINEPREFIX"
wineserver=$(dirname "$wine")/wineserver64
[ -x "$wineserver" ] || wineserver=$(dirname "$wine")/wineserver
stop_wine() { timeout 30 "$wineserver" -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
# A generous limit: setting up a prefix takes seconds, but much longer on a busy machine.
timeout 300 "$wine" wineboot --init >/dev/null 2>&1 || fail "Wine could not set up its prefix"
# One server for every run below, so each run does not start its own.
timeout 30 "$wineserver" -p 60 >/dev/null 2>&1 || true
say "Wine prefix ready after ${SECONDS}s"

python3 tools/make_test_images.py "$work/images"
"$linux/bin/tessarin-sample" "$work/images/sample.ppm"
# input, output extension, settings: the sample picture as tools/run-filter.sh runs it,
# then every depth, a selection, both coordinate forms and several mask sources.
ramp="--set ZZZ2=0.1 --set ZZZ3=0.2 --set ZZZ4=0.3 --set ZZZ5=0.4 --set ZZZ6=0.5 --set ZZZ7=0.6"
ramp="$ramp --set ZZZ8=0.7 --set ZZZ9=0.8 --set ZZ10=0.9 --set ZZ11=1"
cases=(
  "sample.ppm pgm $ramp --set MASK=1 --set FTHR=1.5"
  "rgb8.ppm pgm --set MASK=0 --set ZZ11=1 --set ZZZ6=0.5 --set FTHR=0"
  "rgb8.ppm pgm --set MASK=3 --set AUTO=true --set CNTR=0.4 --set ZZZ3=0.8 --set FTHR=3.5"
  "rgb16.ppm pgm --set MASK=6 --set ZZ11=1 --set ZZZ9=0.7 --set KERT=2 --rect 17,31,203,229"
  "rgb.pfm pfm --set MASK=11 --set ZZ10=1 --set ZZ11=1 --set FTHR=2 --big-document"
  "grey16.pgm pgm --set MASK=0 --set ZZ11=1 --set ZZZ1=0.2 --set FTHR=1.5"
  "grey.pfm pfm --set ZZZ5=1 --set AUTO=1"
)
n=0
for c in "${cases[@]}"; do
  read -r input ext settings <<<"$c"
  n=$((n + 1))
  out_linux=$work/case$n-linux.$ext
  out_win=$work/case$n-windows.$ext
  rm -f "$out_linux" "$out_win"
  # shellcheck disable=SC2086
  "$linux_host" --module "$linux_module" $settings "$work/images/$input" "$out_linux" >/dev/null ||
    fail "case $n ($input $settings): the Linux run failed"
  # shellcheck disable=SC2086
  timeout 120 "$wine" "$host_exe" --module "$module" $settings "$work/images/$input" "$out_win" \
    >"$work/case$n-windows.log" 2>&1 || {
    cat "$work/case$n-windows.log"
    fail "case $n ($input $settings): the run under Wine failed"
  }
  verdict=$(python3 tools/compare_masks.py "$out_linux" "$out_win") ||
    fail "case $n ($input $settings): masks differ: $verdict"
  say "case $n ($input ${settings/$ramp/(linear curve)}): $verdict"
done

# The enable rule refuses 8-bit grey images on both systems, naming the rule.
for side in linux windows; do
  out=$work/refused-$side.pgm
  rm -f "$out"
  if [ $side = linux ]; then
    run=("$linux_host" --module "$linux_module")
  else
    run=(timeout 120 "$wine" "$host_exe" --module "$module")
  fi
  if "${run[@]}" "$work/images/grey8.pgm" "$out" >"$work/refused-$side.log" 2>&1; then
    fail "the $side host ran the filter on an 8-bit grey image"
  fi
  grep -q "enable rule" "$work/refused-$side.log" || {
    cat "$work/refused-$side.log"
    fail "the $side host's refusal does not name the enable rule"
  }
  [ ! -e "$out" ] || fail "the $side host wrote an output for a refused image"
done
say "8-bit grey refused on both systems: $(head -n1 "$work/refused-windows.log" | tr -d '\r')"

say "passed in ${SECONDS}s"
