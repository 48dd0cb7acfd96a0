# Sourced by bench/run.sh: the five-field job on one large file as one
# process with one thread, as one process with the default threads, and as 8
# parts of one thread each under GNU parallel (examples/parallel-extract,
# merge included), with the ratios.  The merged output is compared with the
# one-process output in every round.
#
#   BENCH_PARTS_SIZE  the file (default 2G; 100M with BENCH_QUICK=1)
#   BENCH_PARTS       the number of parts (default 8)

parts_size=$(bytes_of "${BENCH_PARTS_SIZE:-$([[ ${BENCH_QUICK:-0} = 1 ]] && echo 100M || echo 2G)}")
parts_count=${BENCH_PARTS:-8}
[[ $parts_count =~ ^[1-9][0-9]*$ ]] || die "BENCH_PARTS must be a positive number"

if ! command -v parallel >/dev/null; then
    say "GNU parallel is not installed: the parts are left out"
    out '\nParts: not measured (GNU parallel is not installed)\n'
else
    parts_note=""
    # The file and two outputs of up to its size, on the disk and in the cache.
    parts_room=$(( $(avail_bytes) / 3 - 200000000 ))
    parts_cache=$(( $(mem_avail_bytes) - 1000000000 ))
    ((parts_room < parts_cache)) || parts_room=$parts_cache
    if ((parts_size > parts_room)); then
        parts_note=" (cut down: only about $((parts_room / 1000000)) MB free on disk or in memory)"
        parts_size=$(( parts_room > 0 ? parts_room : 0 ))
        say "the file of the parts is cut down to $((parts_size / 1000000)) MB"
    fi
    parts_records=$((parts_size / 102))
    if ((parts_records > 0)); then
        say "parts: $parts_records records, $runs rounds"
        "$gen" data --records "$parts_records" --length 100 "$data/parts.dat"
        "$gen" control --fields 5 --length 100 parts.dat parts1.out "$data/parts1.ctl"
        "$gen" control --fields 5 --length 100 parts.dat partsn.out "$data/partsn.ctl"
        warm "$data/parts.dat"
        parts_bytes=$(size_of "$data/parts.dat")
        for ((round = 0; round <= runs; round++)); do
            warmup=$((round == 0))
            measure parts1 parts1.out /dev/null env KORVANEX_THREADS=1 "$kx" -s -d parts1.ctl
            measure partsn partsn.out /dev/null "$kx" -s -d partsn.ctl
            same_bytes parts1.out partsn.out
            measure partsp partsp.out /dev/null env KORVANEX_THREADS=1 \
                "$root/examples/parallel-extract" -p "$parts_count" -x "$kx" \
                -o "$data/partsp.out" -t "$res/parts-totals" -- -d partsn.ctl
            same_bytes parts1.out partsp.out
        done
        t_parts1=$(median parts1)
        out '\nParts: the five-field job on %.0f MB of CR LF records of 100 bytes%s\n' \
            "$(awk -v b="$parts_bytes" 'BEGIN { print b / 1e6 }')" "$parts_note"
        out 'median of %d runs; outputs compared byte for byte in every round: identical\n\n' "$runs"
        out '%-38s %9s %9s %11s %9s\n' "" seconds MB/s "x 1 thread" "RSS MiB"
        row "one process, one thread" parts1 "$parts_bytes" "$t_parts1"
        row "one process, $kx_threads threads" partsn "$parts_bytes" "$t_parts1"
        row "$parts_count parts of one thread, parallel" partsp "$parts_bytes" "$t_parts1"
        out '  %-44s %8s\n' "speed-up, $kx_threads threads / one thread" \
            "$(ratio "$t_parts1" "$(median partsn)")"
        out '  %-44s %8s\n' "speed-up, $parts_count parts / one thread" \
            "$(ratio "$t_parts1" "$(median partsp)")"
        out '  %-44s %8s\n' "$parts_count parts time / $kx_threads threads time" \
            "$(ratio "$(median partsp)" "$(median partsn)")"
        rm -f "$data"/parts*.out "$data/parts.dat"
    fi
fi
