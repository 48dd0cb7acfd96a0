#!/usr/bin/env bash
# The korvanex benchmark: one five-field job timed against wc -l, cut -c,
# mawk and a floor program (read the input once, write an output of the same
# size) on the same file in the page cache, the same job from a pipe, short
# records, a wide job on one and eight threads, gzip input against igzip -dc,
# the EBCDIC path against dd conv=ascii, then scaling in fields, record length and input size (time
# and peak memory), and the progress display in a real terminal (tmux)
# against stealth mode.  `make bench` runs it.
#
# Settings, from the environment:
#   BENCH_DIR      scratch directory for data and results
#                  (default ${TMPDIR:-/tmp}/korvanex-bench)
#   BENCH_BUILD    build directory (default build-bench, next to this folder)
#   BENCH_RUNS     timed runs per figure after one warm-up (default 5); each
#                  figure is the median
#   BENCH_RECORDS  records in the main file (default 5000000, 100 bytes each)
#   BENCH_MAX_SIZE largest input of the size series (default 3G)
#   BENCH_QUICK=1  small files and 3 runs: a smoke check of the whole harness
#   BENCH_KEEP=1   keep the data files afterwards
#   BENCH_PROFILE=1  also profile one korvanex run with perf, if it works here
#   JOBS           parallel jobs for the build (default: the number of CPUs)
#
# Every figure is measured by kxmeasure (wall time, CPU time, peak resident
# set).  Nothing here judges speed by failing: the targets are printed as met
# or missed.  The harness fails only when a run fails or when two programs
# that must write the same bytes do not.

set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

build=${BENCH_BUILD:-$root/build-bench}
[[ $build = /* ]] || build=$root/$build
scratch=${BENCH_DIR:-${TMPDIR:-/tmp}/korvanex-bench}
runs=${BENCH_RUNS:-5}
records=${BENCH_RECORDS:-5000000}
max_size=${BENCH_MAX_SIZE:-3G}
sizes=(10M 100M)
if [[ ${BENCH_QUICK:-0} = 1 ]]; then
    runs=${BENCH_RUNS:-3}
    records=${BENCH_RECORDS:-200000}
    max_size=${BENCH_MAX_SIZE:-100M}
    sizes=(1M 10M)
fi
scale_runs=$(( runs < 3 ? runs : 3 ))

say() { printf 'bench: %s\n' "$*" >&2; }
die() { printf 'bench: FAILED: %s\n' "$*" >&2; exit 1; }

[[ $runs =~ ^[1-9][0-9]*$ ]] || die "BENCH_RUNS must be a positive number"
[[ $records =~ ^[1-9][0-9]*$ ]] || die "BENCH_RECORDS must be a positive number"

# A byte count with an optional K, M or G suffix (powers of 1000).
bytes_of() {
    local n=${1%[KkMmGg]} s=${1: -1}
    [[ $n =~ ^[0-9]+$ ]] || die "not a size: $1"
    case $s in
    K | k) echo $((n * 1000)) ;;
    M | m) echo $((n * 1000000)) ;;
    G | g) echo $((n * 1000000000)) ;;
    *) echo "$n" ;;
    esac
}
max_bytes=$(bytes_of "$max_size")

for tool in cmake mawk cut wc dd cmp; do
    command -v "$tool" >/dev/null || die "$tool is needed and not installed"
done

# --- build ----------------------------------------------------------------

mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
say "building release binaries in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVANEX_BENCH=ON \
    -DKORVANEX_WERROR="${WERROR:-ON}" \
    >"$scratch/build.log" 2>&1 || { tail -40 "$scratch/build.log" >&2; die "cmake configure"; }
cmake --build "$build" -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" \
    --target korvanex kxgendata kxmeasure kxgenmainframe kxfloor >>"$scratch/build.log" 2>&1 ||
    { tail -40 "$scratch/build.log" >&2; die "build"; }
# The field engine alone (Google Benchmark): built where the library is.
engine_bench=""
targets=$(cmake --build "$build" --target help 2>/dev/null || true)
if [[ $targets == *kxenginebench* ]]; then
    cmake --build "$build" -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" --target kxenginebench \
        >>"$scratch/build.log" 2>&1 || { tail -40 "$scratch/build.log" >&2; die "build"; }
    engine_bench=$build/bench/kxenginebench
fi
kx=$build/korvanex
gen=$build/bench/kxgendata
meter=$build/bench/kxmeasure
genmf=$build/bench/kxgenmainframe
floor=$build/bench/kxfloor

# --- scratch space ----------------------------------------------------------

data=$scratch/data
res=$scratch/figures
rm -rf "$data" "$res"
mkdir -p "$data" "$res"
cd "$scratch"
cleanup() {
    [[ -n ${tmux_socket:-} ]] && tmux -L "$tmux_socket" kill-server 2>/dev/null
    [[ ${BENCH_KEEP:-0} = 1 ]] || rm -rf "$data"
    return 0
}
trap cleanup EXIT

avail_bytes() { df -P -B1 "$data" | awk 'NR == 2 { print $4 }'; }
mem_avail_bytes() { awk '/^MemAvailable:/ { printf "%.0f", $2 * 1024 }' /proc/meminfo; }

main_bytes=$((records * 102))
# Short records: 40 million of 10 bytes (2 million in a quick run).
short_records=${BENCH_SHORT_RECORDS:-$([[ ${BENCH_QUICK:-0} = 1 ]] && echo 2000000 || echo 40000000)}
# The main file in three framings, plus the outputs of the comparison.
need=$((main_bytes * 3 + main_bytes * 2 + short_records * 12 * 2))
(( $(avail_bytes) > need )) ||
    die "$scratch has $(( $(avail_bytes) / 1000000 )) MB free; the comparison needs about $((need / 1000000)) MB (set BENCH_DIR or BENCH_RECORDS)"
(( $(mem_avail_bytes) > main_bytes * 3 + 500000000 )) ||
    say "warning: less free memory than the three main files take; they may not all stay in the page cache"

# --- measuring ----------------------------------------------------------------

# measure TAG OUTPUT STDOUT COMMAND...: removes OUTPUT (a file in the data
# folder that the command writes; "" for none), runs COMMAND in the data
# folder with standard output to STDOUT, and adds its figures to the series
# TAG, unless this is a warm-up.  A command that fails ends the benchmark.
warmup=0
measure() {
    local tag=$1 output=$2 stdout=$3
    shift 3
    [[ -n $output ]] && rm -f "$data/$output"
    rm -f "$res/last"
    if ! (cd "$data" && "$meter" -o "$res/last" "$@" >"$stdout" 2>"$res/$tag.err"); then
        {
            echo "command: $*"
            [[ $stdout != /dev/null ]] && head -c 2000 "$stdout"
            head -c 2000 "$res/$tag.err"
        } >&2
        die "the run '$tag' failed"
    fi
    ((warmup)) || cat "$res/last" >>"$res/$tag"
}

# median TAG [COLUMN]: the median of a column of the series TAG (1: wall
# seconds, 4: peak resident KiB).
median() {
    awk -v c="${2:-1}" '{ print $c }' "$res/$1" | sort -g |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# peak TAG: the largest peak resident set of the series TAG, in MiB.
peak_mib() { awk '$4 > m { m = $4 } END { printf "%.1f", m / 1024 }' "$res/$1"; }

mbps() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.0f", (s > 0 ? b / 1e6 / s : 0) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
size_of() { stat -c %s "$1"; }

# Reads a file once so that the timed runs find it in the page cache, and
# reports how much of it is there.
warm() {
    cat "$1" >/dev/null
    if command -v fincore >/dev/null; then
        local res_bytes
        res_bytes=$(fincore -b -n -o RES "$1" 2>/dev/null | awk '{ print $1 }')
        [[ -n $res_bytes ]] &&
            say "$(basename "$1"): $((res_bytes * 100 / $(size_of "$1")))% in the page cache"
    fi
    return 0
}

same_bytes() {
    cmp -s "$data/$1" "$data/$2" ||
        die "$1 and $2 differ: $(cmp "$data/$1" "$data/$2" 2>&1 | head -1)"
}

results=$scratch/results.txt
: >"$results"
# shellcheck disable=SC2059 # the first argument is the format
out() { printf "$@" | tee -a "$results"; }

# --- data -----------------------------------------------------------------

say "generating $records records of 100 bytes in $data"
"$gen" data --records "$records" --length 100 "$data/crlf100.dat"
"$gen" data --records "$records" --length 100 --ebcdic "$data/ebcdic100.dat"
"$gen" data --records "$records" --length 100 --fixed "$data/fixed100.dat"
"$gen" control --fields 5 --length 100 crlf100.dat kx.out "$data/job5.ctl"
"$gen" control --fields 5 --length 100 crlf100.dat kx1.out "$data/job5-1.ctl"
"$gen" control --fields 5 --length 100 ebcdic100.dat kxe.out "$data/job5e.ctl"
"$gen" control --fields 5 --length 100 fixed100.dat kxb.out "$data/job5b.ctl"
# Named output of the same job: JSON Lines, and CSV with a header line.
"$gen" control --fields 5 --length 100 crlf100.dat kxj.out "$data/job5j.ctl"
"$gen" control --fields 5 --length 100 crlf100.dat kxj1.out "$data/job5j-1.ctl"
"$gen" control --fields 5 --length 100 crlf100.dat kxh.out "$data/job5h.ctl"
# Records of 10 bytes: a letter, a seven-digit number, a two-letter code.
mawk -v n="$short_records" 'BEGIN { for (i = 0; i < n; i++) printf "R%07d%s\r\n", i % 10000000, (i % 3 ? "NY" : "tx") }' \
    >"$data/crlf10.dat"
printf 'crlf10.dat\r\nkxs.out\r\nc,1,1\r\nN,2,7,>,5000000\r\nU,9,2\r\n' >"$data/job3s.ctl"
# A wide job: the 20 fields of the layout and ten of them once more.
wide_job() { # output-name file
    "$gen" control --fields 20 --length 100 crlf100.dat "$1" "$2"
    sed -n '3,12p' "$2" >>"$2.more" && cat "$2.more" >>"$2" && rm -f "$2.more"
}
wide_job kx30.out "$data/job30.ctl"
wide_job kx30-1.out "$data/job30-1.ctl"
"$gen" control --fields 5 --length 100 pipe.fifo kxp.out "$data/job5p.ctl"
rm -f "$data/pipe.fifo"
mkfifo "$data/pipe.fifo"
for f in crlf100 ebcdic100 fixed100 crlf10; do warm "$data/$f.dat"; done
crlf_bytes=$(size_of "$data/crlf100.dat")
fixed_bytes=$(size_of "$data/ebcdic100.dat")

# --- the comparison ---------------------------------------------------------

ranges=1-16,17-22,23-26,27-32,33-44
job_wc() { measure wc "" "$data/wc.txt" wc -l crlf100.dat; }
job_cut() { measure cut cut.out "$data/cut.out" cut -c "$ranges" --output-delimiter=, crlf100.dat; }
job_awk() { measure awk awk.out "$data/awk.out" mawk -f "$here/fivefield.awk" crlf100.dat; }
job_kx() { measure kx kx.out "$data/kx.stdout" "$kx" -s -d job5.ctl; }
job_kx1() { measure kx1 kx1.out "$data/kx1.stdout" env KORVANEX_THREADS=1 "$kx" -s -d job5-1.ctl; }
job_floor() { measure floor floor.out /dev/null "$floor" crlf100.dat floor.out "$(size_of "$data/kx.out")"; }
# The input through a pipe: cat writes the file into a FIFO that korvanex reads.
job_kxp() {
    measure kxp kxp.out "$data/kxp.stdout" sh -c 'cat crlf100.dat >pipe.fifo & exec "$0" -s -d job5p.ctl' "$kx"
}
# The floor of the same through a pipe: cat into the FIFO, kxfloor reading it.
job_floorp() {
    measure floorp floorp.out /dev/null sh -c 'cat crlf100.dat >pipe.fifo & exec "$0" pipe.fifo floorp.out "$1"' \
        "$floor" "$(size_of "$data/kx.out")"
}
job_wcs() { measure wcs "" "$data/wcs.txt" wc -l crlf10.dat; }
job_kxs() { measure kxs kxs.out "$data/kxs.stdout" "$kx" -s -d job3s.ctl; }
job_kx30() { measure kx30 kx30.out /dev/null env KORVANEX_THREADS=8 "$kx" -s -d job30.ctl; }
job_kx30_1() { measure kx30-1 kx30-1.out /dev/null env KORVANEX_THREADS=1 "$kx" -s -d job30-1.ctl; }
job_dd() { measure dd dd.out /dev/null dd if=ebcdic100.dat of=dd.out bs=1M conv=ascii status=none; }
job_kxe() { measure kxe kxe.out "$data/kxe.stdout" "$kx" -s -d -e100 job5e.ctl; }
job_kxb() { measure kxb kxb.out "$data/kxb.stdout" "$kx" -s -d -b100 job5b.ctl; }
job_kxj() { measure kxj kxj.out "$data/kxj.stdout" "$kx" -s --json job5j.ctl; }
job_kxj1() { measure kxj1 kxj1.out "$data/kxj1.stdout" env KORVANEX_THREADS=1 "$kx" -s --json job5j-1.ctl; }
job_kxh() { measure kxh kxh.out "$data/kxh.stdout" "$kx" -s --csv --header job5h.ctl; }
jobs=(job_wc job_cut job_awk job_kx job_floor job_kx1 job_kxp job_floorp job_dd job_kxe job_kxb job_wcs job_kxs
    job_kx30 job_kx30_1 job_kxj job_kxj1 job_kxh)

check_outputs() {
    same_bytes awk.out kx.out
    same_bytes kx1.out kx.out
    same_bytes kxp.out kx.out
    same_bytes kx30-1.out kx30.out
    # EBCDIC read through the translation table gives the ASCII records, and
    # fixed-length output (no CR LF) is the CR LF output without its line ends.
    same_bytes kxe.out kxb.out
    tr -d '\r\n' <"$data/kx.out" | cmp -s - "$data/kxb.out" ||
        die "kxb.out is not kx.out without its line ends"
    [[ -s $data/kx.out ]] || die "korvanex wrote nothing"
    same_bytes kxj1.out kxj.out
    [[ $(wc -l <"$data/kxj.out") = $(wc -l <"$data/kx.out") ]] || die "kxj.out has not kx.out's records"
    [[ $(wc -l <"$data/kxh.out") = $(($(wc -l <"$data/kx.out") + 1)) ]] ||
        die "kxh.out is not kx.out's records and a header"
}

# The tools take turns, one run each per round, so that a change in the
# machine's load falls on all of them alike.
say "comparison: $runs rounds after one warm-up round"
for ((round = 0; round <= runs; round++)); do
    warmup=$((round == 0))
    for job in "${jobs[@]}"; do $job; done
    check_outputs
done
kx_lines=$(wc -l <"$data/kx.out")
# The threads korvanex takes by default: one less than the processors it
# may run on (two on two), at most 8, unless KORVANEX_THREADS says otherwise.
if [[ ${KORVANEX_THREADS:-} =~ ^[0-9]+$ ]] && ((KORVANEX_THREADS >= 1 && KORVANEX_THREADS <= 64)); then
    kx_threads=$KORVANEX_THREADS
else
    kx_threads=$(nproc 2>/dev/null || echo 1)
    ((kx_threads <= 2)) || kx_threads=$((kx_threads - 1))
    ((kx_threads <= 8)) || kx_threads=8
fi
[[ $(awk '{ print $1 }' "$data/wc.txt") = "$records" ]] || die "wc -l did not count $records lines"

t_kx=$(median kx)
t_kxe=$(median kxe)
row() { # label tag input-bytes reference-seconds
    local t
    t=$(median "$2")
    out '%-38s %9.3f %9s %11s %9s\n' "$1" "$t" "$(mbps "$3" "$t")" "$(ratio "$t" "$4")" "$(peak_mib "$2")"
}
header() { out '%-38s %9s %9s %11s %9s\n' "" seconds MB/s "x korvanex" "RSS MiB"; }

out '\nFive-field job: %d CR LF records of 100 bytes (%.0f MB), %d written\n' \
    "$records" "$(awk -v b="$crlf_bytes" 'BEGIN { print b / 1e6 }')" "$kx_lines"
out 'median of %d runs, file in the page cache\n\n' "$runs"
header
row "wc -l (reads the file once)" wc "$crlf_bytes" "$t_kx"
row "cut -c, 5 ranges, comma delimiter" cut "$crlf_bytes" "$t_kx"
row "mawk, same job, same bytes" awk "$crlf_bytes" "$t_kx"
row "korvanex -s -d" kx "$crlf_bytes" "$t_kx"
row "korvanex -s -d, one thread" kx1 "$crlf_bytes" "$t_kx"
row "floor: read once, write as much" floor "$crlf_bytes" "$t_kx"
row "korvanex -s -d, input from a pipe" kxp "$crlf_bytes" "$t_kx"
row "floor through the same pipe" floorp "$crlf_bytes" "$t_kx"
row "korvanex, 30 fields, 8 threads" kx30 "$crlf_bytes" "$t_kx"
row "korvanex, 30 fields, one thread" kx30-1 "$crlf_bytes" "$t_kx"
row "korvanex -s --json" kxj "$crlf_bytes" "$t_kx"
row "korvanex -s --json, one thread" kxj1 "$crlf_bytes" "$t_kx"
row "korvanex -s --csv --header" kxh "$crlf_bytes" "$t_kx"
out '\n(mawk and korvanex outputs compared byte for byte in every round: identical)\n'
out '(korvanex ran %s threads; "one thread" is KORVANEX_THREADS=1)\n' "$kx_threads"

out '\nEBCDIC: %d fixed-length records of 100 bytes (%.0f MB), same five fields\n\n' \
    "$records" "$(awk -v b="$fixed_bytes" 'BEGIN { print b / 1e6 }')"
header
row "dd conv=ascii bs=1M (translation only)" dd "$fixed_bytes" "$t_kxe"
row "korvanex -s -d -e100 (EBCDIC)" kxe "$fixed_bytes" "$t_kxe"
row "korvanex -s -d -b100 (ASCII)" kxb "$fixed_bytes" "$t_kxe"

short_bytes=$(size_of "$data/crlf10.dat")
t_kxs=$(median kxs)
out '\nShort records: %d CR LF records of 10 bytes (%.0f MB), 3 fields, half written\n\n' \
    "$short_records" "$(awk -v b="$short_bytes" 'BEGIN { print b / 1e6 }')"
header
row "wc -l" wcs "$short_bytes" "$t_kxs"
row "korvanex -s -d" kxs "$short_bytes" "$t_kxs"

# --- gzip input ------------------------------------------------------------------

# The main file as gzip -6 writes it, read by korvanex --input=FILE.gz, against
# igzip -dc alone (the decoder's own floor) and gzip -dc; the tools take turns.
t_kxz="" t_igzip=""
if command -v gzip >/dev/null && command -v igzip >/dev/null; then
    say "gzip input: compressing the main file (gzip -6)"
    gzip -6 -c "$data/crlf100.dat" >"$data/crlf100.dat.gz"
    warm "$data/crlf100.dat.gz"
    gz_bytes=$(size_of "$data/crlf100.dat.gz")
    for ((round = 0; round <= scale_runs; round++)); do
        warmup=$((round == 0))
        measure kxz kx.out "$data/kxz.stdout" "$kx" -s -d --input=crlf100.dat.gz job5.ctl
        measure igzip "" /dev/null igzip -dc crlf100.dat.gz
        measure gunzip "" /dev/null gzip -dc crlf100.dat.gz
    done
    same_bytes kx.out kx1.out
    t_kxz=$(median kxz) t_igzip=$(median igzip)
    out '\ngzip input: the main file as gzip -6 writes it (%.0f MB), median of %d runs\n\n' \
        "$(awk -v b="$gz_bytes" 'BEGIN { print b / 1e6 }')" "$scale_runs"
    header
    row "korvanex -s -d --input=FILE.gz" kxz "$crlf_bytes" "$t_kxz"
    row "igzip -dc FILE.gz >/dev/null" igzip "$crlf_bytes" "$t_kxz"
    row "gzip -dc FILE.gz >/dev/null" gunzip "$crlf_bytes" "$t_kxz"
    row "korvanex -s -d, the plain file" kx "$crlf_bytes" "$t_kxz"
    out '(MB/s of the decompressed bytes)\n'
    rm -f "$data/crlf100.dat.gz"
else
    out '\ngzip input: not measured (gzip or igzip is not installed)\n'
fi

# --- the field engine alone --------------------------------------------------------

# One thread, one block's worth of records (512 KiB) in cache, assembled
# again and again on the fast path and on the plain reference; the best of
# BENCH_RUNS repetitions of each.
if [[ -n $engine_bench ]]; then
    say "the field engine alone: $runs repetitions"
    "$engine_bench" --benchmark_repetitions="$runs" --benchmark_min_time=0.2 \
        --benchmark_format=csv >"$res/engine.csv" 2>"$res/engine.err" || {
        cat "$res/engine.err" >&2
        die "kxenginebench"
    }
    grep -q 'true' "$res/engine.csv" && { cat "$res/engine.csv" >&2; die "kxenginebench: a benchmark failed"; }
    # best PATH/JOB: the lowest per_record of the repetitions, in ns.
    best_ns() {
        awk -F, -v name="\"$1\"" 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "\"per_record\"") c = i; next }
            $1 == name { v = $c * 1e9; if (m == "" || v < m) m = v } END { printf "%.1f", m }' "$res/engine.csv"
    }
    out '\nThe field engine alone (one thread, a 512 KiB block in cache, best of %d)\n\n' "$runs"
    out '%-38s %14s %19s %15s\n' "" "fast ns/record" "reference ns/record" "reference/fast"
    for pair in "five:five-field job" "wide30:30-field job" "short3:10-byte records"; do
        tag=${pair%%:*}
        fast=$(best_ns "fast/$tag") reference=$(best_ns "reference/$tag")
        out '%-38s %14s %19s %15s\n' "engine alone, ${pair#*:}" "$fast" "$reference" "$(ratio "$reference" "$fast")"
    done
else
    out '\nThe field engine alone: not measured (Google Benchmark is not installed)\n'
fi

rm -f "$data"/{cut,awk,dd,kx1,kxe,kxb,kxp,kxs,kx30,kx30-1,floor,floorp}.out "$data/fixed100.dat" \
    "$data/ebcdic100.dat" "$data/crlf10.dat" "$data/pipe.fifo"

# --- scaling ------------------------------------------------------------------

scale_header() {
    out '%-30s %9s %9s %9s %12s %9s\n' "" seconds MB/s "s per GB" "records/s" "RSS MiB"
}
scale_row() { # label tag input-bytes records
    local t
    t=$(median "$2")
    out '%-30s %9.3f %9s %9.3f %12.0f %9s\n' "$1" "$t" "$(mbps "$3" "$t")" \
        "$(awk -v t="$t" -v b="$3" 'BEGIN { print t / (b / 1e9) }')" \
        "$(awk -v t="$t" -v n="$4" 'BEGIN { printf "%.0f", (t > 0 ? n / t : 0) }')" "$(peak_mib "$2")"
}
# kx_series TAG CONTROL [OPTION...]: a warm-up run, then scale_runs timed runs.
kx_series() {
    local tag=$1 ctl=$2
    shift 2
    warmup=1
    measure "$tag" "$tag.out" /dev/null "$kx" -s -d "$@" "$ctl"
    warmup=0
    for ((i = 0; i < scale_runs; i++)); do
        measure "$tag" "$tag.out" /dev/null "$kx" -s -d "$@" "$ctl"
    done
    rm -f "$data/$tag.out"
}

say "scaling: fields"
out '\nScaling, korvanex -s -d, median of %d runs\n\nFields (CR LF records of 100 bytes, %.0f MB)\n' \
    "$scale_runs" "$(awk -v b="$crlf_bytes" 'BEGIN { print b / 1e6 }')"
scale_header
for k in 1 5 20; do
    "$gen" control --fields "$k" --length 100 crlf100.dat "f$k.out" "$data/f$k.ctl"
    kx_series "f$k" "f$k.ctl"
    scale_row "$k field(s)" "f$k" "$crlf_bytes" "$records"
done

say "scaling: record length"
out '\nRecord length (5 fields, files of about %.0f MB)\n' "$(awk -v b="$crlf_bytes" 'BEGIN { print b / 1e6 }')"
scale_header
for len in 50 100 1000; do
    if ((len == 100)); then
        file=crlf100.dat n=$records
    else
        file=crlf$len.dat n=$((crlf_bytes / (len + 2)))
        "$gen" data --records "$n" --length "$len" "$data/$file"
        warm "$data/$file"
    fi
    "$gen" control --fields 5 --length "$len" "$file" "l$len.out" "$data/l$len.ctl"
    kx_series "l$len" "l$len.ctl"
    scale_row "$len-byte records" "l$len" "$(size_of "$data/$file")" "$n"
    ((len == 100)) || rm -f "$data/$file"
done

say "scaling: input size"
# The largest input must fit on the disk and in the page cache, beside the
# main file; if it does not, it is made smaller and the table says so.
room=$(( $(avail_bytes) * 8 / 10 - 200000000 ))
cache=$(( $(mem_avail_bytes) - 1000000000 ))
((room < cache)) || room=$cache
note=""
if ((max_bytes > room)); then
    note=" (cut down from $max_size: only about $((room / 1000000)) MB free on disk or in memory)"
    max_bytes=$(( room > 0 ? room : 0 ))
    say "the largest input is cut down to $((max_bytes / 1000000)) MB$note"
fi
out '\nInput size (5 fields, CR LF records of 100 bytes)%s\n' "$note"
scale_header
size_list=()
for s in "${sizes[@]}"; do size_list+=("$(bytes_of "$s")"); done
size_list+=(main)
((max_bytes > crlf_bytes)) && size_list+=("$max_bytes")
size_tags=()
for s in "${size_list[@]}"; do
    if [[ $s = main ]]; then
        file=crlf100.dat n=$records
    else
        n=$((s / 102))
        ((n > 0)) || continue
        file=size$s.dat
        "$gen" data --records "$n" --length 100 "$data/$file"
        warm "$data/$file"
    fi
    b=$(size_of "$data/$file")
    tag=s$b
    "$gen" control --fields 5 --length 100 "$file" "$tag.out" "$data/$tag.ctl"
    kx_series "$tag" "$tag.ctl"
    scale_row "$(awk -v b="$b" 'BEGIN { printf "%.0f MB", b / 1e6 }')" "$tag" "$b" "$n"
    size_tags+=("$tag")
    [[ $s = main ]] || rm -f "$data/$file"
done

# --- the progress display in a real terminal -------------------------------------

t_display="" t_stealth=""
if ! command -v tmux >/dev/null; then
    say "tmux is not installed: the display-mode run is left out"
    out '\nDisplay mode: not measured (tmux is not installed)\n'
else
    say "display mode: $runs rounds in an 80x25 tmux terminal"
    # Inside the terminal, stealth and display runs take turns; the first
    # pair is a warm-up.
    cat >"$data/display.sh" <<EOF
cd "$data" || exit 1
for ((i = 0; i <= $runs; i++)); do
    if ((i == 0)); then s=/dev/null d=/dev/null; else s="$res/tmux-stealth" d="$res/tmux-display"; fi
    rm -f tmux-stealth.out
    "$meter" -o "\$s" "$kx" -s -d tmux-stealth.ctl 2>"$res/tmux-stealth.err" || exit 1
    rm -f tmux-display.out
    "$meter" -o "\$d" "$kx" -d tmux-display.ctl 2>"$res/tmux-display.err" || exit 1
done
tmux capture-pane -p >"$scratch/display-screen.txt"
touch "$res/tmux-done"
EOF
    "$gen" control --fields 5 --length 100 crlf100.dat tmux-stealth.out "$data/tmux-stealth.ctl"
    "$gen" control --fields 5 --length 100 crlf100.dat tmux-display.out "$data/tmux-display.ctl"
    tmux_socket=korvanex-bench-$$
    rm -f "$res/tmux-done"
    tmux -L "$tmux_socket" -f /dev/null new-session -d -x 80 -y 25 -s bench \
        "bash '$data/display.sh' || { touch '$res/tmux-failed'; sleep 600; }"
    deadline=$((SECONDS + 120 + runs * 2 * 120))
    while [[ ! -e $res/tmux-done ]]; do
        if [[ -e $res/tmux-failed ]] || ((SECONDS > deadline)) ||
            ! tmux -L "$tmux_socket" has-session -t bench 2>/dev/null; then
            tmux -L "$tmux_socket" capture-pane -p -t bench 2>/dev/null >&2 || true
            cat "$res"/tmux-*.err >&2 2>/dev/null || true
            die "the runs in tmux did not finish"
        fi
        sleep 0.5
    done
    tmux -L "$tmux_socket" kill-server 2>/dev/null || true
    tmux_socket=""
    same_bytes tmux-stealth.out tmux-display.out
    same_bytes tmux-stealth.out kx.out
    t_stealth=$(median tmux-stealth)
    t_display=$(median tmux-display)
    out '\nDisplay mode (80x25 tmux terminal, median of %d runs)\n\n' "$runs"
    header
    row "korvanex -s -d (stealth)" tmux-stealth "$crlf_bytes" "$t_stealth"
    row "korvanex -d (progress display)" tmux-display "$crlf_bytes" "$t_stealth"
    grep -q '[^ ]' "$scratch/display-screen.txt" 2>/dev/null ||
        say "warning: the terminal was blank after the display run"
    out '(the screen after the last display run: %s)\n' "$scratch/display-screen.txt"
fi

# --- mainframe records: packed amounts against text ---------------------------

# 200-byte EBCDIC records, four text fields and four packed amounts, against
# the same records with the amounts as EBCDIC digits, and the packed records
# each led by a record descriptor word (BENCH_MAINFRAME_RECORDS, default
# 2,500,000: 500 MB a file).
mf_records=${BENCH_MAINFRAME_RECORDS:-2500000}
[[ ${BENCH_QUICK:-0} = 1 ]] && mf_records=${BENCH_MAINFRAME_RECORDS:-100000}
t_mfp="" t_mft="" t_mfc="" t_mfl=""
if (( $(avail_bytes) > mf_records * 200 * 4 )); then
    say "mainframe: $mf_records records of 200 bytes, packed and text"
    "$genmf" "$mf_records" "$data" || die "kxgenmainframe"
    warm "$data/packed.dat"
    warm "$data/text.dat"
    warm "$data/packed.rdw"
    mf_bytes=$(size_of "$data/packed.dat")
    rdw_bytes=$(size_of "$data/packed.rdw")
    # The packed job as a COBOL copybook, and as the field lines --layout
    # gives for it: a copybook is read once, so the two must run alike.
    cat >"$data/packed.cpy" <<'COPYBOOK'
       01  MF-REC.
           05  MF-NAME     PIC X(40).
           05  MF-CITY     PIC X(30).
           05  MF-STATE    PIC XX.
           05  MF-NUMBER   PIC X(8).
           05  MF-AMOUNT   PIC S9(7)V99 COMP-3.
           05  MF-COUNT    PIC S9(9) COMP-3.
           05  MF-LIMIT    PIC S9(7)V99 PACKED-DECIMAL.
           05  MF-CODE     PIC S9(9) PACKED-DECIMAL.
           05  FILLER      PIC X(100).
COPYBOOK
    "$kx" --copybook="$data/packed.cpy" -e200 --layout >"$data/packed-layout.txt" ||
        die "korvanex --layout"
    { printf 'packed.dat\r\npacked-lines.out\r\n'
      sed -n '/^Field lines:$/,$p' "$data/packed-layout.txt" | sed '1d; s/$/\r/'; } >"$data/packed-lines.ctl"
    for ((round = 0; round <= scale_runs; round++)); do
        warmup=$((round == 0))
        measure mfc packed-copybook.out /dev/null "$kx" -s -d -e200 --copybook=packed.cpy \
            --input=packed.dat --output=packed-copybook.out
        measure mfl packed-lines.out /dev/null "$kx" -s -d -e200 packed-lines.ctl
        measure mfp packed.out /dev/null "$kx" -s -d -e200 packed.ctl
        measure mfp1 packed.out /dev/null env KORVANEX_THREADS=1 "$kx" -s -d -e200 packed.ctl
        measure mft text.out /dev/null "$kx" -s -d -e200 text.ctl
        measure mft1 text.out /dev/null env KORVANEX_THREADS=1 "$kx" -s -d -e200 text.ctl
        measure mfr packed.out /dev/null "$kx" -s -d -e1 --records=rdw packed-rdw.ctl
        measure mfr1 packed.out /dev/null env KORVANEX_THREADS=1 "$kx" -s -d -e1 --records=rdw \
            packed-rdw.ctl
    done
    t_mfp=$(median mfp) t_mft=$(median mft)
    out '\nMainframe records: %d EBCDIC records of 200 bytes (%.0f MB), 4 text fields\n' \
        "$mf_records" "$(awk -v b="$mf_bytes" 'BEGIN { print b / 1e6 }')"
    out 'and 4 packed amounts, or the same with the amounts as text; median of %d runs\n\n' \
        "$scale_runs"
    header
    row "korvanex -e200, 4 packed fields" mfp "$mf_bytes" "$t_mft"
    row "the same, one thread" mfp1 "$mf_bytes" "$(median mft1)"
    row "korvanex -e200, all text fields" mft "$mf_bytes" "$t_mft"
    row "the same, one thread" mft1 "$mf_bytes" "$(median mft1)"
    row "korvanex --records=rdw, 4 packed" mfr "$rdw_bytes" "$t_mfp"
    row "the same, one thread" mfr1 "$rdw_bytes" "$(median mfp1)"
    out '("x korvanex": against the all-text job with the same threads; for RDW,\n'
    out 'against the fixed-length packed job, whose records it holds 4 bytes longer)\n'
    cmp -s "$data/packed-copybook.out" "$data/packed-lines.out" ||
        die "the copybook job and its field lines wrote different bytes"
    t_mfc=$(median mfc) t_mfl=$(median mfl)
    out '\nThe same records read by a copybook (8 fields, 4 of them packed), against\n'
    out 'the field lines --layout prints for it; median of %d runs\n\n' "$scale_runs"
    header
    row "korvanex --copybook -e200" mfc "$mf_bytes" "$t_mfl"
    row "korvanex -e200, its field lines" mfl "$mf_bytes" "$t_mfl"
    rm -f "$data"/packed-{copybook,lines}.out
    rm -f "$data"/{packed,text}.{dat,out} "$data/packed.rdw"
else
    out '\nMainframe records: not measured (not enough free disk space)\n'
fi

# --- one job in parts under GNU parallel -----------------------------------------

# shellcheck source=bench/parts.sh
source "$here/parts.sh"

# --- targets ------------------------------------------------------------------

verdict() { awk -v v="$1" -v op="$2" -v lim="$3" \
    'BEGIN { ok = (op == ">=") ? (v >= lim) : (v <= lim); print (ok ? "met" : "MISSED") }'; }
target() { # text value op limit [shown limit]
    out '  %-44s %8s   %-8s  %s\n' "$1" "$2" "${5:-$3 $4}" "$(verdict "$2" "$3" "$4")"
}
out '\nTargets\n'
out '  %-44s %8s   %-8s\n' "" value target
target "cut -c time / korvanex time" "$(ratio "$(median cut)" "$t_kx")" ">=" 4
target "mawk time / korvanex time" "$(ratio "$(median awk)" "$t_kx")" ">=" 8
target "korvanex time / wc -l time" "$(ratio "$t_kx" "$(median wc)")" "<=" 5
out '  %-44s %8s\n' "(one thread: cut -c / korvanex)" "$(ratio "$(median cut)" "$(median kx1)")"
out '  %-44s %8s\n' "(one thread: mawk / korvanex)" "$(ratio "$(median awk)" "$(median kx1)")"
out '  %-44s %8s\n' "(one thread: korvanex / wc -l)" "$(ratio "$(median kx1)" "$(median wc)")"
target "dd conv=ascii time / korvanex -e100 time" "$(ratio "$(median dd)" "$t_kxe")" ">=" 1
if [[ -n $t_mfp ]]; then
    target "packed speed / all-text speed (-e200)" "$(ratio "$t_mft" "$t_mfp")" ">=" 0.9
    target "the same, one thread" "$(ratio "$(median mft1)" "$(median mfp1)")" ">=" 0.9
fi
if [[ -n $t_mfc ]]; then
    target "copybook time / field-lines time (-e200)" "$(ratio "$t_mfc" "$t_mfl")" "<=" 1.02
fi
target "--json time / -d time (five fields)" "$(ratio "$(median kxj)" "$t_kx")" "<=" 1.3
out '  %-44s %8s\n' "(one thread: --json / -d)" "$(ratio "$(median kxj1)" "$(median kx1)")"
target "--csv --header time / -d time (five fields)" "$(ratio "$(median kxh)" "$t_kx")" "<=" 1.3
target "korvanex time / floor time" "$(ratio "$t_kx" "$(median floor)")" "<=" 1.3
target "korvanex time / wc -l time (pipeline)" "$(ratio "$t_kx" "$(median wc)")" "<=" 1.6
target "one thread, MB/s" "$(mbps "$crlf_bytes" "$(median kx1)")" ">=" 1000
target "10-byte records: korvanex / wc -l" "$(ratio "$t_kxs" "$(median wcs)")" "<=" 4
target "30 fields: one thread / 8 threads" "$(ratio "$(median kx30-1)" "$(median kx30)")" ">=" 6.5
if [[ -n $t_kxz ]]; then
    target "gzip input: korvanex / igzip -dc alone" "$(ratio "$t_kxz" "$t_igzip")" "<=" 1.3
fi
target "from a pipe / from the file" "$(ratio "$(median kxp)" "$t_kx")" "<=" 1.5
out '  %-44s %8s\n' "(from a pipe / floor through the pipe)" "$(ratio "$(median kxp)" "$(median floorp)")"
target "korvanex -e100 time / dd conv=ascii time" "$(ratio "$t_kxe" "$(median dd)")" "<=" 0.25
# Tags of the size series are s<bytes>.
mb_of_tag() { awk -v b="${1#s}" 'BEGIN { printf "%.0f MB", b / 1e6 }'; }
per_gb() { awk -v t="$(median "$1")" -v b="${1#s}" 'BEGIN { printf "%.6f", t / (b / 1e9) }'; }
first_tag=${size_tags[0]} last_tag=${size_tags[${#size_tags[@]} - 1]}
target "peak RSS MiB, $(mb_of_tag "$last_tag") input" "$(peak_mib "$last_tag")" "<=" 31.99 "< 32"
target "peak RSS MiB, $(mb_of_tag "$first_tag") input" "$(peak_mib "$first_tag")" "<=" 31.99 "< 32"
target "peak RSS MiB, 10-byte records" "$(peak_mib kxs)" "<=" 31.99 "< 32"
target "peak RSS MiB, 30 fields, 8 threads" "$(peak_mib kx30)" "<=" 31.99 "< 32"
# Linear growth: the time per GB of the largest input against that of the
# second smallest (the smallest is mostly start-up).  Within 20% counts as
# linear.
if ((${#size_tags[@]} > 2)); then
    target "s per GB, $(mb_of_tag "$last_tag") / $(mb_of_tag "${size_tags[1]}") (linear)" \
        "$(ratio "$(per_gb "$last_tag")" "$(per_gb "${size_tags[1]}")")" "<=" 1.2
fi
if [[ -n $t_display ]]; then
    target "display time / stealth time in tmux" "$(ratio "$t_display" "$t_stealth")" "<=" 1.25
fi

# --- where the time goes --------------------------------------------------------

if [[ ${BENCH_PROFILE:-0} = 1 ]]; then
    if command -v perf >/dev/null && perf record -q -e cpu-clock -o "$res/perf.probe" true 2>/dev/null; then
        say "profiling one run with perf"
        (cd "$data" && perf record -q -e cpu-clock -F 2000 -o "$scratch/perf.data" \
            "$kx" -s -d job5.ctl >/dev/null 2>&1)
        out '\nProfile of korvanex -s -d (perf, cpu-clock; %s)\n' "$scratch/perf.data"
        perf report -i "$scratch/perf.data" --stdio --no-children --sort dso,symbol -g none \
            --percent-limit 0.5 2>/dev/null |
            awk '/^ +[0-9.]+%/ { sub(/[ -]+$/, ""); print }' | tee -a "$results"
    else
        say "perf does not work here: no profile"
    fi
fi

out '\nreproduce: make bench   (figures also in %s)\n' "$results"
