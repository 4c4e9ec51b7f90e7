#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the game need.
# Skips what is installed; fails loudly, naming the package, when one cannot be installed.
set -euo pipefail

PACKAGES=(
  # toolchain and build
  g++ cmake ninja-build ccache pkg-config lld
  clang libclang-rt-14-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  nlohmann-json3-dev libmsgpack-cxx-dev zlib1g-dev libssl-dev
  libsqlite3-dev libstb-dev libpng-dev
  libboost-dev
  # HTTP over TLS (libcurl); the system trust store the client verifies servers against, and the
  # command line the tests may make their certificates with
  libcurl4-openssl-dev ca-certificates openssl
  # independent test peers for the backend client (Go, built from Debian's sources)
  golang-go golang-github-xtaci-kcp-dev golang-github-vmihailenco-msgpack.v5-dev
  golang-github-gorilla-websocket-dev
  # desktop player (SDL2 window, fonts) and its tests under a virtual X display (clicks with
  # xdotool, stored preferences read with the sqlite3 shell)
  libsdl2-dev libsdl2-ttf-dev fonts-dejavu-core xvfb xauth xdotool sqlite3
  # tools/play-online.sh: writes the test backend's port into the remote configuration file
  jq
  # a comma-decimal locale, for the tests that prove number texts ignore the process locale
  locales
)
# Locales generated after the packages (the tests switch to it and back).
LOCALES=(de_DE.UTF-8)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

SUDO=""
need_root() {
  [ "$(id -u)" -eq 0 ] && return 0
  command -v sudo >/dev/null || { echo "install-deps: need root (or sudo) to install: $*" >&2; exit 1; }
  SUDO=sudo
}

if [ ${#missing[@]} -gt 0 ]; then
  need_root "${missing[@]}"
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  if ! $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"; then
    for p in "${missing[@]}"; do
      $SUDO apt-get install -y -q --no-install-recommends "$p" >/dev/null 2>&1 \
        || echo "install-deps: FAILED to install package '$p'" >&2
    done
    exit 1
  fi
fi

for l in "${LOCALES[@]}"; do
  norm=$(tr '[:upper:]' '[:lower:]' <<<"${l//-/}")
  locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | grep -qx "$norm" && continue
  need_root "locale $l"
  echo "install-deps: generating locale $l"
  grep -q "^$l " /etc/locale.gen 2>/dev/null \
    || echo "$l ${l#*.}" | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null || { echo "install-deps: FAILED to generate locale $l" >&2; exit 1; }
done
