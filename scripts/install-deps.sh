#!/bin/sh
# Installs the Debian packages the build and the tests need, when any is
# missing. As root it installs them; otherwise it prints the one command to
# run and fails.
set -eu

# Build and tests on three targets; clang for the fuzzers; the peers the
# tests and the benchmark compare with; hyperfine and time for the tool's
# side-by-side timings (scripts/tool_speed.sh).
packages="make cmake g++ g++-multilib g++-mingw-w64-i686 binutils-mingw-w64-i686 googletest
  wine wine32:i386 clang libclang-rt-dev
  python3 perl coreutils openssl nodejs hyperfine time
  pkg-config libssl-dev libcurl4-openssl-dev libgmime-3.0-dev"

missing=""
for package in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  case $status in
  *"install ok installed"*) ;;
  *) missing="$missing $package" ;;
  esac
done
[ -z "$missing" ] && exit 0

command="dpkg --add-architecture i386 && apt-get update && apt-get install -y$missing"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages:$missing" >&2
  echo "Run as root:  sudo sh -c '$command'" >&2
  exit 1
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
dpkg --add-architecture i386
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q $missing
