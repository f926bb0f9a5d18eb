#!/bin/sh
# CTest's emulator for the Windows build: wine-run.sh PREFIX PROGRAM [ARGS...]
#
# Runs PROGRAM under Wine in the Wine prefix PREFIX (one per build tree). The first use creates
# the prefix; concurrent first uses are serialised with a lock, because several processes
# starting a fresh prefix at once can fail. The Wine server and Wine's background services are
# started here with their output on /dev/null: started by the test itself they would inherit its
# output pipe and keep CTest waiting long after the test has ended.
set -e
if [ $# -lt 2 ]; then
    echo "usage: $0 PREFIX PROGRAM [ARGS...]" >&2
    exit 2
fi
prefix="$1"
shift

export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installers: console programs need neither.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY

mkdir -p "$(dirname "$prefix")"
(
    flock 9
    # wineboot can fail while a server that has just outlived its 30 s is still going away, or
    # while a fresh prefix's services come up on a loaded machine: it gets two more tries, each
    # with the server started again.
    for try in 1 2 3; do
        # -p30: the server stays 30 s after its last client ("-p 30" would mean forever). The
        # lock descriptor is closed for the children, or the server would hold the lock while it
        # lives.
        wineserver -p30 </dev/null >/dev/null 2>&1 9>&- || true
        # Creates the prefix on first use; later it only starts the services if they are not
        # running.
        status=0
        wineboot </dev/null >/dev/null 2>&1 9>&- || status=$?
        if [ "$status" -eq 0 ]; then
            exit 0
        fi
        echo "wine-run.sh: wineboot failed (status $status, try $try of 3)" >&2
        sleep 1
    done
    exit 1
) 9>"$prefix.lock"

# A test listing (CTest's test discovery, at build time) that ends in failure without printing
# anything is a Wine process lost at start-up while the prefix's services come up, never an
# answer of the program: GoogleTest always prints its list. Such a listing gets two more tries;
# everything else runs once, with its own status.
case " $* " in
*" --gtest_list_tests "*)
    for try in 1 2 3; do
        status=0
        out="$(wine "$@")" || status=$?
        if [ "$status" -eq 0 ] || [ -n "$out" ] || [ "$try" -eq 3 ]; then
            [ -z "$out" ] || printf '%s\n' "$out"
            exit "$status"
        fi
        echo "wine-run.sh: $(basename "$1") listed nothing (status $status); once more" >&2
        sleep 1
    done
    ;;
esac
exec wine "$@"
