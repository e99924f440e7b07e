#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop program mov (arguments are passed
# on: a library to open).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"
exec build/bin/mov "$@"
