#!/usr/bin/env bash
# Builds and runs every test on a fresh Debian 12 machine: installs the
# packages, builds the program with its test suites, runs them (the desktop
# ones under a private X display, and again those that differ there under a
# headless Wayland compositor), two releases made by the release tool and an
# update from one to the other, the same releases in fresh Debian 13 roots,
# the sanitizer builds of the unit tests, a
# short fuzzing run, the launcher page's browser tests, the Windows build with
# its tests under Wine, then the release package installed on this machine
# (scripts/check-package.sh). At the end
# (also after a failure) it prints each stage's wall time.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage is timed; the table is printed however the script ends.
timings=()
current=
minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
stage() {
  current=$1
  local start=$SECONDS
  shift
  "$@"
  timings+=("$(printf '  %-34s %7s' "$current" "$(minutes $((SECONDS - start)))")")
  current=
}
report() {
  # A build still running beside the stages ends with them.
  [ -z "${windows_build:-}" ] || kill -- "-$windows_build" 2>/dev/null || true
  echo
  echo "Stage wall times (load average now: $(cut -d' ' -f1-3 /proc/loadavg)):"
  printf '%s\n' "${timings[@]}"
  [ -z "$current" ] || printf '  %-34s %7s\n' "$current (failed)" ""
  printf '  %-34s %7s\n' total "$(minutes $SECONDS)"
}
trap report EXIT

setup() {
  scripts/install-deps.sh
  npm ci --no-audit --no-fund --loglevel=error
}
stage "packages and npm modules" setup

# The desktop and site tests run where only loopback exists: no test traffic
# leaves the machine, and a test that tries fails at once.
if scripts/offline.sh --check; then
  offline=(scripts/offline.sh)
else
  echo "test.sh: no network namespace can be made here (needs root or user namespaces): the tests run with the machine's network"
  offline=()
fi

jobs=$(nproc)
build_tests() {
  cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALDORA_TEST_BUILD=ON
  cmake --build build/test -j "$jobs"
}
stage "build (test)" build_tests
# Desktop tests wait for what they check, with a deadline, and pass the first
# time: no test is tried again. Under X11 every test runs; under Wayland (a
# headless sway) those whose subject differs there, named wayland.* (after
# the X11 run: the launcher's picture is compared with the X11 one).
stage "unit and desktop tests (X11)" "${offline[@]}" scripts/with-display.sh ctest --test-dir build/test --output-on-failure -j 2 -LE 'wayland|release'
stage "desktop tests (Wayland)" "${offline[@]}" scripts/with-wayland.sh ctest --test-dir build/test --output-on-failure -L wayland

# Releases end to end: the release tool makes 0.1.3 and 0.1.4, test builds of
# this commit in a build folder of their own (build/test/release-test), then
# the installed 0.1.3 updates itself to 0.1.4 through the development site,
# refuses damaged releases, hands a .deb to the software installer, and
# leaves nothing behind when removed.
stage "release test builds" "${offline[@]}" ctest --test-dir build/test --output-on-failure -R '^release_test_builds$'
stage "release tests" "${offline[@]}" scripts/with-display.sh \
  ctest --test-dir build/test --output-on-failure -L release -E '^release_test_builds$' -FS test_releases

# The same releases on Debian 13, in fresh minimal roots of it (the archive
# this machine's apt uses, and loopback): the .deb with apt (install, start,
# upgrade, purge), the .run for a plain user with the packages it names, and
# the release tests there.
stage "releases on Debian 13 (trixie)" scripts/check-on-debian.sh trixie

# Unit tests again with AddressSanitizer and UndefinedBehaviorSanitizer.
build_sanitize() {
  cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVALDORA_TEST_BUILD=ON -DVALDORA_SANITIZE=ON -DVALDORA_BUILD_GUI=OFF
  cmake --build build/sanitize -j "$jobs"
}
stage "build (sanitizers)" build_sanitize
stage "unit tests (sanitizers)" "${offline[@]}" ctest --test-dir build/sanitize --output-on-failure -j 2 -LE desktop

# The dispatcher, the reply channel and the site client with ThreadSanitizer:
# many calls at once, their replies handed to one loop thread. The first
# report ends the run with a failure.
build_tsan() {
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALDORA_TEST_BUILD=ON -DVALDORA_TSAN=ON -DVALDORA_BUILD_GUI=OFF
  cmake --build build/tsan -j "$jobs" --target bridge_tests site_tests
}
stage "build (thread sanitizer)" build_tsan
for suite in bridge site; do
  stage "$suite tests (thread sanitizer)" "${offline[@]}" env TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "build/tsan/src/$suite/${suite}_tests"
done

# The Windows program: its layers, the shell on the WebView2 SDK and the setup
# program cross-built with mingw-w64 and tested under Wine, in a fresh Wine
# prefix on a private display (scripts/test-windows.sh, which prints its own
# steps' times). The build (the SDK and Debian's library sources fetched, the
# libraries and programs compiled) needs no display: it starts here, at a low
# priority, and takes the cores the next two stages leave idle (each fuzzer
# runs on one core, and the page tests mostly wait for the browser). Never
# beside the desktop tests above, which wait for the screen reader.
mkdir -p build
windows_build_log=build/windows-build.log
setsid nice -n 10 env VALDORA_JOBS="$jobs" scripts/test-windows.sh --build-only >"$windows_build_log" 2>&1 &
windows_build=$!
windows_stage() {
  local status=0
  wait "$windows_build" || status=$?
  windows_build=
  cat "$windows_build_log"
  # Its own wall time, from its last step's line.
  local seconds
  seconds=$(sed -n 's/^test-windows.sh: .* (\([0-9]*\) s)$/\1/p' "$windows_build_log" | tail -n 1)
  timings+=("$(printf '  %-34s %7s' "Windows build (beside the above)" "$(minutes "${seconds:-0}")")")
  [ "$status" = 0 ] || return "$status"
  env VALDORA_JOBS="$jobs" scripts/test-windows.sh
}

# Every reader of outside input under libFuzzer, a short while each.
stage "fuzzing (build and run)" scripts/fuzz.sh 10

stage "page tests" "${offline[@]}" node --test tests/page/

stage "Windows build and tests (Wine)" windows_stage

# The release .deb: installs here, validates, holds no test authority or key,
# and the installed program starts (the package is removed again afterwards).
stage "release package" scripts/check-package.sh
