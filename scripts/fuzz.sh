#!/usr/bin/env bash
# Runs every fuzz target of a libFuzzer build for a bounded time from its
# committed seeds:
#   fuzz.sh BUILD_DIR [SECONDS_EACH] [TARGET_REGEX]
# New inputs go to a scratch corpus; a crash, leak or timeout fails the run
# and its input is kept beside the seeds (crash-*, leak-*, timeout-*), so it
# becomes a seed of every later run once committed.
set -uo pipefail
build=$(realpath "$1")
seconds=${2:-20}
only=${3:-.}
list=$build/fuzzers.txt
[ -s "$list" ] || { echo "fuzz.sh: no $list (configure with the fuzz preset)" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
while IFS='|' read -r name seeds dict; do
  [ -n "$name" ] || continue
  [[ $name =~ $only ]] || continue
  corpus=$scratch/$name
  mkdir -p "$corpus"
  IFS=',' read -r -a seed_dirs <<<"$seeds"
  keep=${seed_dirs[0]}
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$keep/")
  [ -n "$dict" ] && args+=(-dict="$dict")
  log=$scratch/$name.log
  if "$build/bin/$name" "${args[@]}" "$corpus" "${seed_dirs[@]}" >"$log" 2>&1; then
    runs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
    echo "fuzz $name: ${runs:-?} inputs in ${seconds} s, no failure"
  else
    echo "fuzz $name: FAILED (input kept in $keep)"
    grep -E "ERROR|SUMMARY|Test unit written" "$log" | head -20
    status=1
  fi
done <"$list"
exit $status
