#!/usr/bin/env bash
# Builds the Debian package of Telvane in build/ (prefix /usr, where the package installs, so that
# the program finds its skin there) and prints its path. Install it with
#   apt install ./build/telvane_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DTELVANE_GUI=ON
ninja -C build -j "${JOBS:-$(nproc)}" telvane telvane-cli pellora-view
(cd build && cpack -G DEB)
ls "$PWD"/build/telvane_*.deb
