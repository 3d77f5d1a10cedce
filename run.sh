#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and installs the bundle
# "Tessaran Stage Reverb Lite.vst3" into ~/.vst3, where Linux hosts find it.
set -euo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target stage_vst3
cmake --build build --target stage_vst3_install
echo "installed: ${HOME}/.vst3/Tessaran Stage Reverb Lite.vst3"
