#!/usr/bin/env bash
# Runs a Windows program of the test tree under Wine, in the tree's own Wine
# prefix, so that nothing of the user's own Wine set-up takes part.
# Usage: wine.sh PREFIX ARCH boot|stop
#        wine.sh PREFIX ARCH run PROGRAM ARGUMENT...
#        wine.sh PREFIX ARCH fail PATTERN PROGRAM ARGUMENT...
# ARCH, win32 or win64, is the prefix's when it is made.
# boot makes the prefix (once) and starts its server, stop ends it (the
# tests' fixture); run passes when the program does; fail passes only when
# the program fails and its output matches PATTERN, so that a missing Wine
# or a program that never ran is no expected failure.
# On a machine whose kernel refuses 32-bit programs (a sandboxed one may),
# Wine's 32-bit loader cannot start: the 32-bit tree's tests end with 77,
# which ctest counts as skipped, and say why. The 64-bit tree runs Wine's
# 64-bit loader itself, which needs no 32-bit program.
set -uo pipefail
prefix=$1
arch=$2
mode=$3
shift 3

if ! command -v wine >/dev/null; then
    echo "wine is not installed: the Windows tests cannot run (make test installs it)" >&2
    exit 1
fi

export WINEPREFIX=$prefix WINEARCH=$arch
# Debian's `wine` starts the 32-bit loader, which starts the 64-bit one for
# a 64-bit program
if [ "$arch" = win64 ] && [ -x /usr/lib/wine/wine64 ]; then
    export WINELOADER=/usr/lib/wine/wine64
    wine() { "$WINELOADER" "$@"; }
fi
if [ "$arch" = win32 ] && [ "$mode" != stop ]; then
    WINEDEBUG=-all wine --version >/dev/null 2>&1
    if [ $? -eq 126 ]; then
        echo "skipped: this machine's kernel refuses 32-bit programs, so Wine's 32-bit loader cannot run" \
            "(the 32-bit DLL is built and its file checked all the same)" >&2
        exit 77
    fi
fi
# no debug channels; no debugger to take over a crashed process (it can end
# it with 0); no Mono or Gecko installs asked for
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml="

case $mode in
boot)
    # made once: a prefix counts only once wineboot has finished it and its
    # server has written its registry; a half-made one is made anew
    if [ ! -f "$prefix/.made" ]; then
        wineserver -k 2>/dev/null
        rm -rf "$prefix"
        wine wineboot --init >"$prefix.log" 2>&1 || {
            cat "$prefix.log" >&2
            exit 1
        }
        wineserver -w
        touch "$prefix/.made"
    fi
    # One server for all the tests, with its services running, so that no
    # test starts them: they would keep ctest's pipe open for seconds. Their
    # output goes to a file; the server ends a minute after its last program
    # if the last test does not end it.
    wineserver -k 2>/dev/null
    wineserver -p60 >>"$prefix.log" 2>&1 </dev/null
    wine wineboot >>"$prefix.log" 2>&1 </dev/null
    wine --version
    ;;
stop)
    wineserver -k 2>/dev/null
    true
    ;;
run)
    echo "running under $(wine --version): $*"
    wine "$@"
    ;;
fail)
    pattern=$1
    shift
    echo "running under $(wine --version), expecting a failure: $*"
    output=$(wine "$@" 2>&1)
    status=$?
    echo "$output"
    echo "exit code $status"
    if [ "$status" -eq 0 ]; then
        echo "the program passed: the fault went unnoticed" >&2
        exit 1
    fi
    if ! grep -qE "$pattern" <<<"$output"; then
        echo "the program failed, but not with /$pattern/" >&2
        exit 1
    fi
    ;;
*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
