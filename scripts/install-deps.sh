#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds and tests with.
set -euo pipefail
packages=(
  build-essential cmake pkg-config clang-format ccache
  # clang with libFuzzer (in its run-time library package) for the fuzz
  # targets of fuzz/.
  clang libclang-rt-14-dev
  libsqlite3-dev libssl-dev libspdlog-dev libfmt-dev
  # The PostgreSQL engine: libpq, and the server its tests start themselves.
  libpq-dev postgresql
  # The server: sd_notify, Boost.Beast/Asio (header-only), the openssl program
  # its TLS tests make certificates with, curl for trying the API.
  libsystemd-dev libboost-dev openssl curl
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  qt6-base-dev qt6-svg-dev fonts-dejavu-core
  # The monitor's window tests on a real X server with a window manager (Qt's
  # xcb platform plugin comes with libqt6gui6).
  xvfb openbox
  systemd dbus pkexec
  # lintian checks the Debian package the build makes.
  lintian
  locales
  # SOCI with its SQLite backend: a generic row mapper the engine benchmark
  # measures against (its headers need Boost's); nothing of the system links it.
  libsoci-dev libsoci-sqlite3-4.0
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
