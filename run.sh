#!/usr/bin/env bash
# Installs what is missing, builds the plug-in, installs the bundle "Tessaran Stage Reverb Lite.vst3"
# into ~/.vst3, where Linux hosts find it, and renders a demo through the default stage with stage-render.
#   ./run.sh                 renders the built-in dry test signal to build/demo/demo.wav
#   ./run.sh FILE [OUTPUT]   renders FILE (mono or stereo audio) to OUTPUT (default build/demo/<name>.wav)
set -euo pipefail
cd "$(dirname "$0")"
if [ $# -gt 2 ]; then
  echo "usage: ./run.sh [INPUT [OUTPUT]]" >&2
  exit 1
fi
input=${1:-}
if [ -n "$input" ] && [ ! -r "$input" ]; then
  echo "run.sh: cannot read \"$input\"" >&2
  exit 1
fi
./cmake/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target stage_vst3 stage-render
cmake --build build --target stage_vst3_install
echo "installed: ${HOME}/.vst3/Tessaran Stage Reverb Lite.vst3"

mkdir -p build/demo
if [ -n "$input" ]; then
  name=$(basename "$input")
  output=${2:-build/demo/${name%.*}-stage.wav}
  build/stage-render --input "$input" --output "$output"
else
  output=${2:-build/demo/demo.wav}
  build/stage-render --output "$output"
fi
echo "demo rendered: $(realpath "$output")"
