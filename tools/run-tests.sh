#!/usr/bin/env bash
# Builds and runs every test twice: an optimised build (with a benchmark smoke run)
# and an AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --workflow --preset release
cmake --workflow --preset asan
