#!/usr/bin/env bash
# Builds the Windows cross build (scripts/windows-build.sh) and runs its tests under Wine: the core
# and command-line tests and `telvane-cli.exe --version`.
#
# Everything Wine runs stays inside a fresh network namespace that has nothing but a loopback
# link, so no test can reach any network whatever it does. That needs root (or unprivileged user
# namespaces); without it the Wine run is skipped, never run outside the namespace.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
start=$SECONDS

wine=$(command -v wine64 || true)
[[ -n $wine ]] || wine=/usr/lib/wine/wine64
if [[ ! -x $wine ]]; then
  echo "windows-test: wine64 not found (scripts/setup.sh installs it)" >&2
  exit 1
fi

if [[ ${1:-} != --inside ]]; then
  scripts/windows-build.sh
  if ! unshare --net true 2>/dev/null; then
    echo "windows-test: cannot make a network namespace (not root?): Wine tests skipped" >&2
    exit 0
  fi
  # Re-run this script's test half inside the empty namespace.
  unshare --net "$0" --inside
  echo "windows-test: done in $((SECONDS - start)) s"
  exit 0
fi

ip link set lo up

# A Wine prefix of our own inside the build tree; no display needed for console programs.
export WINEPREFIX=$PWD/build-win/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  "$wine" wineboot --init >/dev/null 2>&1 || true
fi
# One Wine server for the whole run (started here, stopped at the end) instead of one per test.
wineserver -p 2>/dev/null || /usr/lib/wine/wineserver -p || true
trap 'wineserver -k 2>/dev/null || /usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT

(cd build-win && ctest --output-on-failure -j "$jobs" -L windows)
