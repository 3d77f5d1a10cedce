#!/usr/bin/env bash
# Installs what is missing and builds the project. Later: installs the bundle into ~/.vst3 and renders
# a demo through the plug-in with stage-render.
set -euo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
echo "built in $(pwd)/build"
