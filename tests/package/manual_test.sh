#!/bin/sh
# manual_test.sh PAGE [parallel]: the manual page renders with no warning of groff (all
# warnings on) and has the sections a user looks for.
set -eu
page=$1
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
    echo "$warnings"
    exit 1
fi
text=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null)
# The main page has every section a user looks for; the page of the
# parallel script ("parallel" after the page) the usual ones.
sections='NAME SYNOPSIS DESCRIPTION OPTIONS EXIT_STATUS SIGNALS DIAGNOSTICS FILES'
[ "${2:-}" = parallel ] && sections='NAME SYNOPSIS DESCRIPTION OPTIONS EXIT_STATUS'
for section in $sections; do
    section=$(printf '%s' "$section" | tr _ ' ')
    printf '%s\n' "$text" | grep -qx "$section" || { echo "no section $section"; exit 1; }
done
