#!/usr/bin/env bash
# Which sanitizer report files fail the run: the sanitizer's own trouble
# does not, every finding does.
set -uo pipefail
source "$(dirname "$0")/../../scripts/lib/sanitizer-reports.sh"

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
failures=0

# expect <counts|ignored> <case name> <report text>
expect() {
    local want=$1 name=$2 file="$folder/report"
    printf '%s' "$3" >"$file"
    local got=counts
    sanitizer_self_failure "$file" && got=ignored
    if [ "$got" != "$want" ]; then
        echo "FAIL: $name: $got, expected $want" >&2
        failures=$((failures + 1))
    fi
}

expect ignored "registers of a thread that ended" \
'==4711==Unable to get registers from thread 4712.
'
expect ignored "tracer failed, with its hints" \
'==4711==Tracer caught signal 11: addr=0x0 pc=0x7f00 sp=0x7f10
==4711==LeakSanitizer has encountered a fatal error.
==4711==HINT: For debugging, try setting environment variable LSAN_OPTIONS=verbosity=1 and/or LSAN_OPTIONS=log_threads=1
==4711==HINT: LeakSanitizer does not work under ptrace (strace, gdb, etc)
'
expect ignored "no trailing newline" '==4711==Unable to get registers from thread 4712.'
expect counts "empty file" ''
expect counts "leak after the tracer's line" \
'==4711==Unable to get registers from thread 4712.

=================================================================
==4711==ERROR: LeakSanitizer: detected memory leaks

Direct leak of 24 byte(s) in 1 object(s) allocated from:
    #0 0x7f in operator new(unsigned long)
    #1 0x55 in PluginManager::loadPlugins() src/plugins/PluginManager.cpp:120

SUMMARY: AddressSanitizer: 24 byte(s) leaked in 1 allocation(s).
'
expect counts "address error" \
'==4711==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020 at pc 0x55
READ of size 8 at 0x6020 thread T0
    #0 0x55 in OServer::on_receive(QString const&) src/instance/OServer.cpp:40
'
expect counts "undefined behaviour" \
'src/app/LaunchReports.cpp:88:17: runtime error: signed integer overflow: 2147483647 + 1 cannot be represented in type int
'
expect counts "sanitizer warning" \
'==4711==WARNING: AddressSanitizer failed to allocate 0x100000 bytes
'
expect counts "a stack without a header" \
'    #0 0x55 in main src/app/main.cpp:10
'

# The folder check: ignored reports pass, one finding fails.
mkdir -p "$folder/reports"
printf '==1==Unable to get registers from thread 2.\n' >"$folder/reports/asan.1"
if ! check_sanitizer_reports "$folder/reports" 2>/dev/null; then
    echo "FAIL: a folder of the sanitizer's own trouble failed the run" >&2
    failures=$((failures + 1))
fi
printf '==3==ERROR: LeakSanitizer: detected memory leaks\n' >"$folder/reports/asan.3"
if check_sanitizer_reports "$folder/reports" 2>/dev/null; then
    echo "FAIL: a folder with a leak passed" >&2
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "all report cases hold"
exit $((failures > 0))
