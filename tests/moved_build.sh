#!/usr/bin/env bash
# Runs the tests that load the module or run the programs from a copy of the build in a
# folder whose name holds spaces, both quotes and other shell characters, inside a folder
# that only its owner can enter. So a path that goes through a shell unquoted, or a program
# that an unprivileged user (as whom some cases run under the superuser) is asked to run
# from the build folder, fails here wherever the build itself lies.
#
# usage: moved_build.sh HOST_PROGRAM MODULE SAMPLE_PROGRAM FAILING_MODULE ENTRYLESS_MODULE
#                       STANDIN_HOST_TESTS RESOURCE_TESTS STRESS_TESTS
set -euo pipefail

if [ $# -ne 8 ]; then
  echo "usage: moved_build.sh HOST_PROGRAM MODULE SAMPLE_PROGRAM FAILING_MODULE" \
    "ENTRYLESS_MODULE STANDIN_HOST_TESTS RESOURCE_TESTS STRESS_TESTS" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tessarin-moved.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"
dir="$work/a build's \"copy\" with \$paces; & (shell) *characters*"
mkdir "$dir"
cp "$@" "$dir/"
moved() { printf '%s/%s' "$dir" "$(basename "$1")"; }

# The tests find the copies through these; the program finds the module beside it.
export TESSARIN_HOST_PROGRAM TESSARIN_MODULE_PATH TESSARIN_FAILING_MODULE_PATH \
  TESSARIN_ENTRYLESS_MODULE_PATH
TESSARIN_HOST_PROGRAM=$(moved "$1")
TESSARIN_MODULE_PATH=$(moved "$2")
sample=$(moved "$3")
TESSARIN_FAILING_MODULE_PATH=$(moved "$4")
TESSARIN_ENTRYLESS_MODULE_PATH=$(moved "$5")
echo "running from: $dir"

cd "$dir"
"$sample" sample.ppm
"$TESSARIN_HOST_PROGRAM" --set ZZ11=1 --set FTHR=2 sample.ppm mask.pgm
test -s mask.pgm
"$(moved "$6")" --gtest_brief=1 --gtest_filter='PluginModule.*:HostCli.*:HostCliProgram.*'
"$(moved "$7")" --gtest_brief=1 --gtest_filter='ModuleResources.*:HostCliEnableRule.*'
"$(moved "$8")" --gtest_brief=1 --gtest_filter='ThreadCount.*'
echo "passed"
