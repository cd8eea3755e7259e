#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, benchmark and
# capture the editor. Idempotent: when everything is present it changes nothing
# and never touches the network.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git patch
    clang libclang-rt-14-dev llvm
    juce-modules-source
    libconcurrentqueue-dev libreaderwriterqueue-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libfreetype-dev libfontconfig-dev libpng-dev libjpeg62-turbo-dev zlib1g-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev libxcursor-dev
    libxcomposite-dev libasound2-dev libcurl4-openssl-dev libxtst-dev
    xvfb xauth x11-apps imagemagick
    # Ardour's headless Lua host (ardour7-lua): a VST3 host that users have, for the
    # host tests (about 50 MB to fetch, 200 MB installed, 40 s).
    ardour
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
