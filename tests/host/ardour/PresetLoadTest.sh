#!/bin/sh
# Runs PresetLoadTest.lua in Ardour's headless Lua host (ardour7-lua) against a VST3
# bundle, in a home folder of its own: Ardour finds the bundle in ~/.vst3, keeps its
# plug-in index and the user's presets there, and the session goes in the same
# temporary folder. Exits with 77 (skipped) where Ardour is not installed.
#
# Usage: PresetLoadTest.sh <bundle.vst3> <PresetLoadTest.lua>
set -eu

bundle=$1
script=$2
limitSeconds=120

if ! command -v ardour7-lua > /dev/null 2>&1; then
    echo "Ardour's Lua host ardour7-lua is not installed (Debian package ardour)"
    exit 77
fi

# Ardour indexes VST3 bundles with a scanner of its own, which the Lua host does not
# run: it reads the index that the scanner leaves.
libraryFolder=${ARDOUR_DLL_PATH:-/usr/lib/ardour7}
scanner="$libraryFolder/ardour-vst3-scanner"

if [ ! -x "$scanner" ]; then
    echo "Ardour's VST3 scanner $scanner is missing"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$HOME/.vst3"
ln -s "$bundle" "$HOME/.vst3/"

LD_LIBRARY_PATH="$libraryFolder${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    "$scanner" -q -f "$HOME/.vst3/$(basename "$bundle")"

status=0
timeout --kill-after=10 "$limitSeconds" ardour7-lua "$script" "$work/session" || status=$?

if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "FAILED: Ardour did not finish within $limitSeconds s (a hang, as when loading a preset deadlocks)"
fi

exit "$status"
