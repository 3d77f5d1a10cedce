#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
#   ./test.sh              normal build in build/
#   ./test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   ./test.sh --tsan       ThreadSanitizer build in build-tsan/ (runs the tests labelled "tsan")
# Extra arguments after the mode are passed to ctest (e.g. -R vlib).
set -euo pipefail
cd "$(dirname "$0")"

mode=normal
case "${1:-}" in
  --sanitize) mode=asan; shift ;;
  --tsan) mode=tsan; shift ;;
esac

./cmake/install-deps.sh

# Compiler cache entries shared between clones of the repository in any folder: paths below the clone
# are hashed relative to it, and the build folder's own path is not hashed.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

jobs=$(nproc)
case $mode in
  normal) dir=build; flags=() ;;
  asan) dir=build-asan; flags=(-DHQZ_SANITIZE=ON) ;;
  tsan) dir=build-tsan; flags=(-DHQZ_TSAN=ON) ;;
esac

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
if [ "$mode" = tsan ]; then
  cmake --build "$dir" -j "$jobs" --target tsan_tests
else
  cmake --build "$dir" -j "$jobs"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/cmake/tsan.supp}

ctest_args=(--test-dir "$dir" --output-on-failure -j "$jobs")
[ "$mode" = tsan ] && ctest_args+=(-L tsan)
ctest "${ctest_args[@]}" "$@"
