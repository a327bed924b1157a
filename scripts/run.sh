#!/usr/bin/env bash
# Installs the dependencies, builds the service and the stand-in frontend, and
# runs the service for one device category (keyboard unless named) as the
# frontend would, printing every line it writes until Ctrl-C. Run as root on
# Debian 12.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh

cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSERA_TESTS=OFF -DTESSERA_BENCHMARKS=OFF
cmake --build build/run -j "${TESSERA_JOBS:-$(nproc)}" --target tessera-stand-in-frontend
exec build/run/tools/tessera-stand-in-frontend "${1:-keyboard}"
