#!/usr/bin/env bash
# Runs each C runtime's driver.exe under Wine on the listed files and fails
# unless its record matches the Linux build's byte for byte. A directory as
# the path is run too, and what each platform gives is printed, not compared.
#   run-test.sh TESTDIR WINDOWSDIR CRT...
# TESTDIR holds paths.txt and linux-paths.txt (and directory.txt with
# linux-directory.txt); WINDOWSDIR/CRT holds quillmark.dll, R.dll and
# driver.exe. WINE and WINEPREFIX come from the environment.
set -euo pipefail
test_dir=$1
windows=$2
shift 2
wine=${WINE:-wine}
export WINEDEBUG=-all
# No .NET or HTML engine for a console program: Wine would offer to fetch them.
export WINEDLLOVERRIDES="mscoree,mshtml="
fail() { echo "windows-test: $*" >&2; exit 1; }
mkdir -p "$(dirname "$WINEPREFIX")"

files=$(grep -c '^== ' "$test_dir/linux-paths.txt")
for crt in "$@"; do
  log=$test_dir/windows-$crt.log
  out=$test_dir/windows-$crt.txt
  if ! "$wine" "$windows/$crt/driver.exe" "$windows/$crt/quillmark.dll" "$test_dir/paths.txt" >"$out" 2>"$log"; then
    cat "$log" >&2
    fail "the $crt driver failed under Wine"
  fi
  echo "windows-test ($crt): what the stand-in R.dll and the driver saw:"
  grep -E '^(R\.dll stand-in|driver):' "$log" | sed 's/^/  /'
  if ! cmp -s "$test_dir/linux-paths.txt" "$out"; then
    diff -a "$test_dir/linux-paths.txt" "$out" | head -n 40 >&2
    fail "the $crt build's findings differ from Linux's ($out against $test_dir/linux-paths.txt)"
  fi
  echo "windows-test ($crt): $files paths, the same console text and status as on Linux, byte for byte"

  "$wine" "$windows/$crt/driver.exe" "$windows/$crt/quillmark.dll" "$test_dir/directory.txt" \
    >"$test_dir/windows-$crt-directory.txt" 2>/dev/null || fail "the $crt driver failed on a directory"
  echo "windows-test ($crt): a directory as the path gives, on Windows:"
  sed -n '2,$p' "$test_dir/windows-$crt-directory.txt" | sed 's/^/  /'
done
echo "windows-test: and on Linux:"
sed -n '2,$p' "$test_dir/linux-directory.txt" | sed 's/^/  /'
