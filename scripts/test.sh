#!/usr/bin/env bash
# Sets up the machine and runs every test: the native suite, the same suite under the
# address and undefined-behaviour sanitizers, the audio suite under the thread sanitizer,
# the Windows build's suite under Wine, and the end-to-end checks through morlinex_host
# on both builds.
# Ends with one line: "N passed, N failed". Exits non-zero when anything failed.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
results="$root/build/results"
rm -rf "$results"; mkdir -p "$results"
status=0
step() { echo; echo "=== $*"; }
note_failure() { echo "!!! $*"; status=1; }

step "setup"
"$root/scripts/setup.sh" || { echo "setup failed"; exit 1; }

for kind in native asan tsan windows fuzz; do
  step "build $kind"
  "$root/scripts/build.sh" "$kind" || note_failure "build $kind failed"
done

run_ctest() {  # name, build dir, extra ctest args...
  local name="$1" dir="$2"; shift 2
  step "tests: $name"
  ctest --test-dir "$dir" --output-on-failure --timeout 600 -j "${JOBS:-$(nproc)}" \
        --output-junit "$results/$name.xml" "$@" || note_failure "$name tests failed"
}

[ -d build/native ] && run_ctest native "$root/build/native"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest sanitizers "$root/build/asan"

# A short run of each fuzz target from its seed corpus (longer runs by hand: README).
[ -d build/fuzz ] && run_ctest fuzz "$root/build/fuzz"
# The audio tester's threads (engine, device streams, waiting tests) under ThreadSanitizer:
# every suite of tests/audio, found from the sources so that new suites join by themselves.
step "tests: audio suite under ThreadSanitizer"
audio_suites=$(grep -hoE '^TEST(_F|_P)?\(\s*[A-Za-z0-9_]+' backend/tests/audio/*.cpp \
  | sed -E 's/.*\(\s*//' | sort -u | sed 's/$/.*/' | paste -sd: -)
if [ -x build/tsan/morlinex_tests ] && [ -n "$audio_suites" ]; then
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build/tsan/morlinex_tests --gtest_filter="$audio_suites" \
    --gtest_output="xml:${results}/tsan-audio.xml" || note_failure "audio tests under ThreadSanitizer failed"
else
  note_failure "the ThreadSanitizer build or the audio suites are missing"
fi

step "tests: windows build under Wine"
. "$root/scripts/lib/wine.sh"
. "$root/scripts/lib/services.sh"
services_start || note_failure "services for the Wine tests did not start"
wine_start
if [ -f build/windows/morlinex_tests.exe ]; then
  (cd build/windows && wine ./morlinex_tests.exe --gtest_output="xml:Z:${results}/windows.xml") \
    || note_failure "windows tests failed"
else
  note_failure "windows tests were not built"
fi
run_ctest windows-e2e "$root/build/windows" -E '^morlinex_tests$'
wine_stop
services_stop

step "summary"
summary=$(/usr/bin/python3 "$root/scripts/lib/results.py" "$results"/*.xml)
echo "$summary"
case "$summary" in *" 0 failed") ;; *) status=1 ;; esac
exit $status
