#!/usr/bin/env bash
# Runs each test file in a process of its own, JOBS at a time, through
# COMMAND with the file's name as its last argument: run-tests.R under a
# memory tool is slow, and side by side the files share the machine's
# processors. The files that take longest go first. Each file's output goes
# to LOGS/FILE.log and is printed as the file ends; fails when a file fails.
#   tools/run-tests-apart.sh JOBS LOGS COMMAND...
set -uo pipefail
jobs=$1 logs=$2
shift 2
mkdir -p "$logs"
first=(test-text-warnings.R test-cause-shift.R test-text-signs.R test-cause.R test-conditions.R test-findings.R test-follow.R)
files=("${first[@]}")
for path in tests/testthat/test-*.R; do
  name=$(basename "$path")
  [[ " ${first[*]} " == *" $name "* ]] || files+=("$name")
done
run_one() {
  local logs=$1 file=$2
  shift 2
  "$@" "$file" >"$logs/$file.log" 2>&1
  local status=$?
  cat "$logs/$file.log"
  [ "$status" -eq 0 ] || echo "FAILED: $file (exit status $status, log in $logs/$file.log)"
  return "$status"
}
export -f run_one
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ "$logs" {} "$@"
