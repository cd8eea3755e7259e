#!/usr/bin/env bash
# Builds the plug-in and the render tool (Release), writes a demo input of plucked
# tones and renders it through the plug-in, then prints where the result is.
# Usage: scripts/render-demo.sh [build-dir]   (default: build)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

"$here/scripts/install-deps.sh"

build="${1:-build}"

source "$here/scripts/lib/ccache-env.sh"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_PLUGIN=ON
cmake --build "$build" --parallel "$(nproc)" --target corva_render_demo

rendered="$(cd "$build" && pwd)/demo/demo-rendered.wav"
if [ ! -f "$rendered" ]; then
    echo "render-demo: no rendered file was written" >&2
    exit 1
fi
echo "$rendered"
