#!/usr/bin/env bash
# Runs the stand-in host program on a 16-bit RGB image under a range of address-space limits
# (ulimit -v): from the least the program starts with, in small steps, up to the limits at
# which the run succeeds. Every run must end with the program's own word: on success the
# settings it prints, otherwise one line of its own ("tessarin-host: ..."), such as the
# module's no-memory result or its own failure to read or allocate. A run that ends any
# other way (a runtime ending the process with a message of its own, a signal) fails.
#
# usage: address_space_limits.sh HOST_PROGRAM
# Environment: OMP_NUM_THREADS (default 8, so that the threads' stacks weigh the same on
# every machine), LIMIT_STEP_MB (default 2).
set -u

host=${1:?usage: address_space_limits.sh HOST_PROGRAM}
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-8}
step_mb=${LIMIT_STEP_MB:-2}
width=2000
height=1500
successes_to_stop=4
give_up_mb=4096

work=$(mktemp -d "${TMPDIR:-/tmp}/tessarin-limits.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
image=$work/input.ppm
mask=$work/mask.pgm

# Every sample 0x8080: what the pixels hold does not change what a run allocates.
{
  printf 'P6\n%d %d\n65535\n' $width $height
  head -c $((width * height * 6)) /dev/zero | tr '\0' '\200'
} >"$image"

# Runs the program under a limit of $1 MB with the remaining arguments; sets rc and out.
run_limited() {
  local mb=$1
  shift
  out=$( (ulimit -v $((mb * 1024)) && exec "$host" "$@") 2>&1)
  rc=$?
}

# The least limit the program starts under: it prints its usage.
lo=1
hi=256
run_limited $hi --help
if [ $rc -ne 0 ]; then
  echo "the program does not start under $hi MB: $out"
  exit 1
fi
while [ $((hi - lo)) -gt 1 ]; do
  mid=$(((lo + hi) / 2))
  run_limited $mid --help
  if [ $rc -eq 0 ]; then hi=$mid; else lo=$mid; fi
done
start_mb=$hi
echo "the program starts from $start_mb MB; $OMP_NUM_THREADS threads, steps of $step_mb MB"

failures=0
no_memory=0
in_a_row=0
last=""
first_of_last=$start_mb
report() { [ -n "$last" ] && printf '%6d..%-6d MB  %s\n' "$first_of_last" "$1" "$last"; }
mb=$start_mb
while [ $in_a_row -lt $successes_to_stop ]; do
  if [ $mb -gt $give_up_mb ]; then
    report $((mb - step_mb))
    echo "FAILED: no run succeeded up to $give_up_mb MB"
    exit 1
  fi
  rm -f "$mask"
  run_limited $mb --print-settings "$image" "$mask"
  lines=$(printf '%s\n' "$out" | grep -c .)
  if [ $rc -eq 0 ] && [ "$lines" -eq 16 ] && [ -s "$mask" ]; then
    outcome="done"
    in_a_row=$((in_a_row + 1))
  elif [ $rc -eq 1 ] && [ "$lines" -eq 1 ] && [[ $out == "tessarin-host: "* ]]; then
    outcome=${out#tessarin-host: }
    in_a_row=0
    [[ $out == *"result -108 "* ]] && no_memory=$((no_memory + 1))
  else
    echo "FAILED at $mb MB (exit status $rc), without the program's own word:"
    printf '%s\n' "$out" | head -n 20
    failures=$((failures + 1))
    outcome="no word of the program's own"
    in_a_row=0
  fi
  if [ "$outcome" != "$last" ]; then
    report $((mb - step_mb))
    last=$outcome
    first_of_last=$mb
  fi
  mb=$((mb + step_mb))
done
report $((mb - step_mb))

if [ $failures -gt 0 ]; then
  echo "FAILED: $failures runs ended without the program's own word"
  exit 1
fi
# The band must reach the run's own allocations, or it proves nothing about the module.
if [ $no_memory -eq 0 ]; then
  echo "FAILED: no run ended with the module's no-memory result"
  exit 1
fi
echo "passed"
