#!/bin/sh
# Installs the Debian packages a job needs, when any is missing. As root it
# installs them; otherwise it prints the one command to run and fails.
#   install-deps.sh        everything: the build and the tests on every target
#   install-deps.sh demo   only what the Linux module, the tool and the demo need
#   install-deps.sh coverage  everything, and gcovr for make coverage's report
set -eu

case ${1:-all} in
demo)
  packages="make cmake g++"
  architecture=""
  ;;
all | coverage)
  # Build and tests on four targets; clang for the fuzzers; the peers the
  # tests and the benchmark compare with; zip for the release archives;
  # time for the tool's side-by-side timings (scripts/tool_speed.sh); mandoc
  # and groff to check the man page.
  packages="make cmake g++ g++-multilib googletest
    g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
    wine wine32:i386 wine64 clang libclang-rt-dev
    python3 perl coreutils openssl nodejs zip unzip time mandoc groff-base
    pkg-config libssl-dev libcurl4-openssl-dev libgmime-3.0-dev"
  architecture=i386
  [ "${1:-all}" = coverage ] && packages="$packages gcovr"
  ;;
*)
  echo "usage: install-deps.sh [all|demo|coverage]" >&2
  exit 2
  ;;
esac

missing=""
for package in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  case $status in
  *"install ok installed"*) ;;
  *) missing="$missing $package" ;;
  esac
done
[ -z "$missing" ] && exit 0

command="apt-get update && apt-get install -y$missing"
[ -n "$architecture" ] && command="dpkg --add-architecture $architecture && $command"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages:$missing" >&2
  echo "Run as root:  sudo sh -c '$command'" >&2
  exit 1
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
[ -n "$architecture" ] && dpkg --add-architecture "$architecture"
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q $missing
