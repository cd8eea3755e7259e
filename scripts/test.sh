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

# ThreadSanitizer: the tests that run the runtime, the processor and the built
# bundle on several threads at once (ctest label "concurrency"). Everything in
# this build, JUCE included, is instrumented, so only the test executables that
# hold those tests are built.
tsan="${build}-tsan"
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DBUILD_BENCH=OFF \
    -DCORVA_SANITIZER=thread -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1"
cmake --build "$tsan" --parallel "$jobs" --target runtime_tests plugin_tests direct_host_tests
# intercept_tls_get_addr=0: when a thread first touches the plug-in's thread-local
# data, glibc mallocs the block (ThreadSanitizer's allocator already accounts for
# it). The runtime's own __tls_get_addr hook instead guesses, for a block that
# starts 16 bytes past a page boundary, that the 16 bytes before it are an old
# glibc header, reads them from the neighbouring heap chunk and resets the shadow
# of whatever range they spell; once in a few hundred threads that range spans
# terabytes and the runtime dies mapping it ("failed to allocate ... bytes").
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 intercept_tls_get_addr=0" \
    ctest --test-dir "$tsan" --label-regex concurrency --no-tests=error --output-on-failure --parallel "$jobs" --timeout 900

# AddressSanitizer with UndefinedBehaviorSanitizer: every test, the processor, the
# editor and the built bundle (loaded by the host tests, the render tool and the
# editor captures) included. Built with clang: GCC poisons a scope's locals only
# after all of the scope's destructors have run, so it misses a destructor that
# reaches a local declared after its object (a stack use after scope); clang
# reports it. Our code is built at -O1, since the tests spend their time in the
# effect; JUCE's modules stay unoptimised (cmake/ProjectOptions.cmake); line tables
# only. Assertions are on in the runtime and the effect (JUCE defines NDEBUG for the
# code that uses it outside Debug trees). Leak checking is on: the suite leaks
# nothing at exit, and where LeakSanitizer cannot run (no ptrace) it fails loudly
# rather than passing quietly.
asan="${build}-asan"
cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DBUILD_BENCH=OFF -DBUILD_PLUGIN=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCORVA_SANITIZER=address \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1"
cmake --build "$asan" --parallel "$jobs"
ASAN_OPTIONS="halt_on_error=1 detect_leaks=1 detect_stack_use_after_return=1" \
UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
    ctest --test-dir "$asan" --no-tests=error --output-on-failure --parallel "$jobs" --timeout 900
