# Sourced by the sanitizer run: which report files are findings.
#
# A sanitizer writes a report file also when it only failed to do its own
# work: LeakSanitizer could not read a thread's registers because the thread
# or the whole process was ending while it stopped the world. Such a file
# names no error, no leak and no stack, so it says nothing about our code;
# everything else in a report is a finding.

# sanitizer_self_failure <report file>
# True when every line is the sanitizer talking about itself: a "==pid=="
# line or one of its "HINT:" lines, and none of them an error, a warning, a
# leak or a summary. A stack frame, a "runtime error", or any other line
# makes it a finding.
sanitizer_self_failure() {
    local line seen=1
    while IFS= read -r line || [ -n "$line" ]; do
        [ -z "${line//[[:space:]]/}" ] && continue
        case "$line" in
            *ERROR* | *WARNING* | *SUMMARY* | *[Ll]eak\ of* | *"runtime error"*) return 1 ;;
            "=="[0-9]*"=="* | "HINT: "*) seen=0 ;;
            *) return 1 ;;
        esac
    done <"$1"
    return $seen
}

# check_sanitizer_reports <folder>
# Prints every report; fails when any of them is a finding. A report that is
# only the sanitizer's own trouble is shown with why it does not count.
check_sanitizer_reports() {
    local folder=$1 report status=0
    compgen -G "$folder/*" >/dev/null || return 0
    for report in "$folder"/*; do
        if sanitizer_self_failure "$report"; then
            echo "=== $report (not counted: the sanitizer could not finish its own check; no error, leak or stack)" >&2
            cat "$report" >&2
        else
            echo "=== $report" >&2
            cat "$report" >&2
            status=1
        fi
    done
    return $status
}
