#!/usr/bin/env bash
# manual_page_covers_help.sh <orvane> <manual page>
# Every argument the launcher's --help lists under "Arguments:" is described
# in the manual page, and the page renders without a warning.
set -euo pipefail
launcher=$1 page=$2

help=$("$launcher" --help)
# "  --version    show ..." and "  orvane://<action>/...": the first word,
# up to the first placeholder.
arguments=$(sed -n '/^Arguments:/,/^$/p' <<<"$help" | sed -n 's/^  \([^ <][^ <]*\).*/\1/p')
[ -n "$arguments" ] || { echo "no arguments found in --help:"; echo "$help"; exit 1; }

warnings=$(MANWIDTH=100 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "the page renders with warnings: $warnings"; exit 1; }
rendered=$(MANWIDTH=100 man -l "$page" | col -b)
options=$(sed -n '/^OPTIONS/,/^[A-Z]/p' <<<"$rendered")

status=0
while read -r argument; do
    if grep -qE "^ +$(sed 's/[.[\*^$/]/\\&/g' <<<"$argument")" <<<"$options"; then
        echo "described: $argument"
    else
        echo "not in the page's OPTIONS: $argument"
        status=1
    fi
done <<<"$arguments"
exit $status
