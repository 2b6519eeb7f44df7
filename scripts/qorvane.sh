#!/usr/bin/env bash
# Set-up for a fresh Debian 12 machine: installs what is missing, builds, then
# starts the standalone program ("run"), runs the whole test suite ("test"),
# measures the whole processor on a guitar performance ("bench", a Release build;
# any further arguments go to the benchmark, e.g. "bench --quick"), writes
# pictures of the editor ("screenshots [FOLDER]", by default build/screenshots),
# or measures the editor ("bench-editor", any further arguments go to it). The
# last two run on a private X server. "test-asan" and "test-tsan" build
# everything, JUCE included, under AddressSanitizer with UndefinedBehaviorSanitizer
# or under ThreadSanitizer (RelWithDebInfo, in build-asan and build-tsan) and run
# the whole test suite there; the suppressions in tests/sanitizers say what is
# left out and why.
set -euo pipefail

mode="${1:-}"
case "$mode" in
    run|test|test-asan|test-tsan|bench|screenshots|bench-editor) ;;
    *) echo "usage: $0 run|test|test-asan|test-tsan|bench [benchmark options]|screenshots [folder]|bench-editor [options]" >&2; exit 2 ;;
esac
shift

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
case "$mode" in
    test-asan) build="${QORVANE_BUILD_DIR:-$root/build-asan}" ;;
    test-tsan) build="${QORVANE_BUILD_DIR:-$root/build-tsan}" ;;
    *)         build="${QORVANE_BUILD_DIR:-$root/build}" ;;
esac
jobs="$(nproc)"

packages=(build-essential cmake pkg-config juce-modules-source libasound2-dev libjack-jackd2-dev
          libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev
          libxcursor-dev libgl-dev libgtest-dev libbenchmark-dev libflac-dev libvorbis-dev libogg-dev)
if [ "$mode" = test ] || [ "$mode" = test-asan ] || [ "$mode" = test-tsan ]; then
    packages+=(xvfb xauth xdotool jackd2)
fi
if [ "$mode" = screenshots ] || [ "$mode" = bench-editor ]; then
    packages+=(xvfb xauth)
fi
if [ "$mode" = bench ]; then
    packages+=(valgrind)   # callgrind and its client-request header
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "$mode" = test-asan ] || [ "$mode" = test-tsan ]; then
    sanitizer=address
    [ "$mode" = test-asan ] || sanitizer=thread
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORVANE_SANITIZER="$sanitizer" \
          -DQORVANE_BUILD_BENCH=OFF
else
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
fi

if [ "$mode" = bench ]; then
    cmake --build "$build" --parallel "$jobs" --target qorvane_chain_bench
elif [ "$mode" = screenshots ]; then
    cmake --build "$build" --parallel "$jobs" --target qorvane_screenshots
elif [ "$mode" = bench-editor ]; then
    cmake --build "$build" --parallel "$jobs" --target qorvane_editor_bench
else
    cmake --build "$build" --parallel "$jobs"
fi

if [ "$mode" = run ]; then
    exec "$build/Qorvane_artefacts/Release/Standalone/QORVANE"
fi

if [ "$mode" = bench ]; then
    exec "$build/bench/chain/qorvane_chain_bench" "$@"
fi

if [ "$mode" = screenshots ]; then
    out="$(realpath -m "${1:-$build/screenshots}")"
    status=0
    xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tools/screenshots/qorvane_screenshots" "$out" || status=$?
    echo "Screenshots (scale 1, and @2x at scale 2) are in $out"
    exit "$status"
fi

if [ "$mode" = bench-editor ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/editor/qorvane_editor_bench" "$@"
fi

# Under a sanitizer a report fails the test that made it (at once, or through
# the exit code at its end); leaks are checked at every test process's exit.
# The programs run several times slower, hence the long timeout (no test sets
# a TIMEOUT of its own in a sanitizer build, so it reaches every test).
timeout=900
if [ "$mode" = test-asan ] || [ "$mode" = test-tsan ]; then
    supp="$root/tests/sanitizers"
    export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
    export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
    export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:history_size=4:suppressions=$supp/tsan.supp"
    timeout=3600
fi

# Editor and standalone tests need a display: a private X server for the run.
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout "$timeout"
