#!/usr/bin/env bash
# Runs the stand-in host program with the OpenMP runtime's thread stacks set larger than the
# system's (OMP_STACKSIZE, GOMP_STACKSIZE, in the spellings the runtime takes) and with many
# threads, under a sample of address-space limits (ulimit -v): a 64 x 48 8-bit RGB image
# from 600 to 800 MB and an 8000 x 6000 16-bit RGB image from 1400 to 2600 MB. Every run
# must end with the program's own word: success, or one line of its own
# ("tessarin-host: ..."), such as the module's no-memory result. A run that ends any other
# way (the runtime ending the process because a thread's stack does not fit, a signal) fails.
#
# usage: thread_stack_limits.sh HOST_PROGRAM
set -u

host=${1:?usage: thread_stack_limits.sh HOST_PROGRAM}

work=$(mktemp -d "${TMPDIR:-/tmp}/tessarin-stacks.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
small=$work/small.ppm
large=$work/large.ppm
mask=$work/mask.pgm

{
  printf 'P6\n64 48\n255\n'
  head -c $((64 * 48 * 3)) /dev/zero | tr '\0' '\200'
} >"$small"
# Zeros, left sparse: the file takes no room on the disk, and what the pixels hold does not
# change what a run allocates.
printf 'P6\n8000 6000\n65535\n' >"$large"
truncate -s $(($(wc -c <"$large") + 8000 * 6000 * 6)) "$large" || exit 1

# image, limits in MB, then the environment of the runs.
cases=(
  "$small|600 650 700 750 800|OMP_STACKSIZE=64M OMP_NUM_THREADS=16"
  "$small|600 650 700 750 800|GOMP_STACKSIZE=65536 OMP_NUM_THREADS=16"
  "$small|600 700 800|OMP_STACKSIZE=oops GOMP_STACKSIZE=64m OMP_NUM_THREADS=16"
  "$small|600 700 800|OMP_STACKSIZE=-64B OMP_NUM_THREADS=16"
  "$large|1400 2000 2600|OMP_STACKSIZE=64M OMP_NUM_THREADS=8"
  "$large|1400 1600 1800 2000 2200 2400 2600|OMP_STACKSIZE=32M OMP_NUM_THREADS=64"
)

failures=0
done_runs=0
for c in "${cases[@]}"; do
  IFS='|' read -r image limits settings <<<"$c"
  line=""
  for mb in $limits; do
    rm -f "$mask"
    # shellcheck disable=SC2086
    out=$( (ulimit -v $((mb * 1024)) && exec env -u OMP_STACKSIZE -u GOMP_STACKSIZE $settings "$host" "$image" "$mask") 2>&1)
    rc=$?
    # The runtime's own word on a value it ignores is not an ending.
    out=$(printf '%s\n' "$out" | grep -v '^libgomp: Invalid value for environment variable ')
    lines=$(printf '%s\n' "$out" | grep -c .)
    if [ $rc -eq 0 ] && [ "$lines" -eq 0 ] && [ -s "$mask" ]; then
      line="$line $mb:done"
      done_runs=$((done_runs + 1))
    elif [ $rc -eq 1 ] && [ "$lines" -eq 1 ] && [[ $out == "tessarin-host: "* ]]; then
      if [[ $out == *"result -108 "* ]]; then line="$line $mb:-108"; else line="$line $mb:own-word"; fi
    else
      echo "FAILED: $settings, ${image##*/} at $mb MB (exit status $rc), without the program's own word:"
      printf '%s\n' "$out" | head -n 20
      failures=$((failures + 1))
      line="$line $mb:FAILED"
    fi
  done
  printf '%-58s %-10s%s\n' "$settings" "${image##*/}" "$line"
done

if [ $failures -gt 0 ]; then
  echo "FAILED: $failures runs ended without the program's own word"
  exit 1
fi
# The small image fits every limit once the team fits: a run that never succeeds shows a
# team sized for nothing.
if [ $done_runs -eq 0 ]; then
  echo "FAILED: no run succeeded"
  exit 1
fi
echo "passed"
