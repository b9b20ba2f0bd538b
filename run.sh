#!/usr/bin/env bash
# Installs what is missing, builds (into build/, a Release build of its own), and serves the
# bundled www/ at http://localhost:8080/.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORVANE_TESTS=OFF >/dev/null
cmake --build build
exec build/zorvane "$@"
