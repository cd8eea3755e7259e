#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
# Usage: scripts/test.sh [build-dir]   (default: build)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

"$here/scripts/install-deps.sh"

build="${1:-build}"
jobs="$(nproc)"

source "$here/scripts/lib/ccache-env.sh"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DBUILD_BENCH=OFF
cmake --build "$build" --parallel "$jobs"
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 900

# ThreadSanitizer: the tests that run the runtime and the processor on several
# threads at once (ctest label "concurrency"). Everything in this build, JUCE
# included, is instrumented, so only the test executables that hold those tests
# are built.
tsan="${build}-tsan"
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DBUILD_BENCH=OFF \
    -DCORVA_SANITIZER=thread -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1"
cmake --build "$tsan" --parallel "$jobs" --target runtime_tests plugin_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir "$tsan" --label-regex concurrency --no-tests=error --output-on-failure --parallel "$jobs" --timeout 900

# AddressSanitizer with UndefinedBehaviorSanitizer: the runtime's own tests
# (event lists, the engine's dispatch passes, queues, lists and state), without
# JUCE. Unoptimised with line tables only, which keeps the build short; the
# tests themselves take about a second.
asan="${build}-asan"
cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DBUILD_BENCH=OFF -DBUILD_PLUGIN=OFF \
    -DCORVA_SANITIZER=address -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCMAKE_C_FLAGS_DEBUG="-O0 -g1"
cmake --build "$asan" --parallel "$jobs" --target runtime_tests
ASAN_OPTIONS="halt_on_error=1 detect_stack_use_after_return=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
    "$asan/tests/runtime/runtime_tests"
