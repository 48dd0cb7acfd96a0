#!/bin/bash
# readme_examples_test.sh README EXAMPLES KORVANEX WORK
#
# Runs the README's marked examples as a user would type them, in a scratch
# copy of the examples folder (WORK/examples, with WORK/build/korvanex the
# program under test, also on the PATH), in the order the README gives them,
# and checks what they print.  An example is opted in by a marker line
# right before its fenced block:
#
#   <!-- example -->        the block is a shell session: each line that
#                           begins with "$ " is a command, run with bash; the
#                           lines after it, up to the next command, are what
#                           it prints (standard output and standard error
#                           together).  A line "..." stands for any number
#                           of lines; trailing blanks and CRs do not count,
#                           nor the digits of "elapsed_ms".
#   <!-- example-file NAME -->  the block is the file NAME as the commands
#                           before it left it (CRs do not count).
#
# A command that exits nonzero fails the test unless the session shows the
# exit status with a line "[exit N]" right after its output.
set -u
absolute() { case $1 in /*) printf '%s\n' "$1" ;; *) printf '%s/%s\n' "$PWD" "$1" ;; esac; }
readme=$(absolute "$1")
examples=$(absolute "$2")
korvanex=$(absolute "$3")
work=$(absolute "$4")

fail=0
rm -rf "$work"
mkdir -p "$work/build" || exit 1
cp -R "$examples" "$work/examples" || exit 1
rm -f "$work/examples/customers.csv"
ln -s "$korvanex" "$work/build/korvanex" || exit 1
export PATH="$work/build:$PATH"
unset KORVANEX_THREADS
cd "$work/examples" || exit 1

# The README's marked blocks, one file each: the first line is the marker.
blocks="$work/blocks"
mkdir -p "$blocks"
awk -v dir="$blocks" '
    /^<!-- example(-file [^ ]+)? -->$/ { marker = $0; next }
    marker != "" && /^```/ && !inside { inside = 1; n++; file = sprintf("%s/%03d", dir, n);
                                        print marker > file; next }
    inside && /^```/ { inside = 0; marker = ""; close(file); next }
    inside { print >> file; next }
    { marker = "" }
' "$readme"
count=$(ls "$blocks" | wc -l)
[ "$count" -gt 0 ] || { echo "FAIL: no marked example in $readme"; exit 1; }

# Lines as compared: no CR, no trailing blanks, elapsed_ms without digits.
normal() { sed -e 's/\r$//' -e 's/[ \t]*$//' -e 's/"elapsed_ms":[0-9]*/"elapsed_ms":N/g'; }

# Whether the actual lines (file $1) match the expected ones (file $2),
# "..." matching any run of lines.
matches() {
    awk '
        NR == FNR { a[++na] = $0; next }
        { e[++ne] = $0 }
        function m(i, j,   k) {
            if (j > ne) return i > na
            if (e[j] == "...") {
                for (k = i; k <= na + 1; k++) if (m(k, j + 1)) return 1
                return 0
            }
            return i <= na && a[i] == e[j] && m(i + 1, j + 1)
        }
        END { exit m(1, 1) ? 0 : 1 }
    ' "$1" "$2"
}

check() { # what expected-file actual-file
    if ! matches "$3" "$2"; then
        echo "FAIL: $1"
        echo "--- the README shows:"
        cat "$2"
        echo "--- it prints:"
        cat "$3"
        fail=1
    fi
}

for block in "$blocks"/*; do
    marker=$(head -n 1 "$block")
    case $marker in
    "<!-- example-file "*)
        name=${marker#<!-- example-file }
        name=${name% -->}
        tail -n +2 "$block" | normal >"$work/expected"
        normal <"$name" >"$work/actual" 2>/dev/null || : >"$work/actual"
        check "the file $name" "$work/expected" "$work/actual"
        ;;
    *)
        # Each command with the lines that follow it.
        command=
        : >"$work/expected"
        run() {
            [ -n "$command" ] || return 0
            bash -c "$command" </dev/null >"$work/output" 2>&1
            local status=$?
            normal <"$work/output" >"$work/actual"
            [ "$status" -eq 0 ] || echo "[exit $status]" >>"$work/actual"
            check "\$ $command" "$work/expected" "$work/actual"
        }
        while IFS= read -r line; do
            case $line in
            '$ '*)
                run
                command=${line#\$ }
                : >"$work/expected"
                ;;
            *) printf '%s\n' "$line" | normal >>"$work/expected" ;;
            esac
        done < <(tail -n +2 "$block")
        run
        ;;
    esac
done
[ "$fail" -eq 0 ] && echo "$count README examples run as printed"
exit "$fail"
