#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run its demo.
# Idempotent: packages already present are left as they are.
set -euo pipefail

# MinGW-w64 and wine64: the Windows cross build and its tests under Wine (scripts/windows-test.sh).
# fonts-wqy-microhei: a CJK face for the Chinese texts (device names, the Brennic path's message, the
# upgrade panel's file filter); without one they show as boxes.
packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcli11-dev nlohmann-json3-dev
  libcurl4-openssl-dev libpugixml-dev libssl-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev libsdl2-dev ffmpeg
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstrtspserver-1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
  libx11-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev fonts-dejavu-core
  fonts-wqy-microhei
  iproute2 util-linux procps python3 netcat-openbsd
  dpkg-dev desktop-file-utils appstream
  xvfb xdotool imagemagick x11-utils
  nodejs npm
  clang libclang-rt-14-dev llvm
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# nodejs from another source may already provide npm; do not fight it.
if command -v npm >/dev/null 2>&1; then
  tmp=(); for p in "${missing[@]}"; do [[ "$p" == npm || "$p" == nodejs ]] || tmp+=("$p"); done
  missing=("${tmp[@]+"${tmp[@]}"}")
fi

if ((${#missing[@]})); then
  SUDO=""; [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The third-party ONVIF client the network tests check the simulator against (pinned in
# tests/netns/node/package-lock.json).
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -f $root/tests/netns/node/package-lock.json ]]; then
  (cd "$root/tests/netns/node" && npm ci --no-audit --no-fund --loglevel=error)
fi
