#!/bin/sh
# One wine server for a whole test run, in the tree's own prefix:
#   wine-server.sh start PREFIX RUNNER...   RUNNER runs a Windows program
#   wine-server.sh stop PREFIX
# Debian's wineserver exits the moment its last program does; a program that
# starts in that moment loses its connection ("recvmsg: Connection reset by
# peer") and fails before its first line runs. Test programs start back to
# back, so they meet that moment. A server kept alive never closes under them.
set -eu
action=$1 prefix=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}"
case $action in
start)
  mkdir -p "$prefix"
  # A server left by an interrupted run would keep its old settings.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  # Ten minutes after the last program, should the stop never come. Its
  # output goes nowhere, so that no test's pipe waits for it to close.
  wineserver -p600 </dev/null >/dev/null 2>&1
  # The prefix made or brought up to date now, not inside the first test
  # (whose error output would show wine's messages).
  "$@" wineboot --init </dev/null >/dev/null 2>&1
  ;;
stop)
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  ;;
*)
  echo "wine-server.sh: start or stop, not '$action'" >&2
  exit 2
  ;;
esac
