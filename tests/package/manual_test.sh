#!/bin/sh
# manual_test.sh PAGE: the manual page renders with no warning of groff (all
# warnings on) and has the sections a user looks for.
set -eu
page=$1
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
    echo "$warnings"
    exit 1
fi
text=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" SIGNALS DIAGNOSTICS FILES; do
    printf '%s\n' "$text" | grep -qx "$section" || { echo "no section $section"; exit 1; }
done
