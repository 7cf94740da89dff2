#!/usr/bin/env bash
# The libFuzzer targets, each started from its seed corpus in
# tests/fuzz/corpus/<target>/ (kept minimal with -merge=1).
#
#   tools/fuzz.sh --seconds N   the self-test below, then each target for
#                               N s on a scratch copy of its corpus, so the
#                               tree stays clean (the test run)
#   tools/fuzz.sh --self-test   runs fuzz_ub_probe, a target with undefined
#                               behaviour on every input, and fails unless
#                               its run fails on it
#   tools/fuzz.sh HOURS         all targets at once for HOURS hours each,
#                               WORKERS processes per target, then the
#                               corpus minimised over what it held and what
#                               they found.  WORKERS is one count for every
#                               target or counts by name, such as
#                               "number_reading=1 key_decoder=3 line_input=4
#                               program=9" (unnamed targets get 1); by
#                               default the cores shared out evenly.  LOGS:
#                               where the workers' logs go
#                               (build/fuzz/campaign)
#   tools/fuzz.sh --reseed      rebuild every corpus from the seeds written
#                               below (the texts and key sequences of the
#                               game's tables) plus what the corpus holds now
#   tools/fuzz.sh --coverage    each target run once over its corpus in a
#                               build with clang's source-based coverage
#                               (build/fuzz-coverage); prints the lines each
#                               covers of the console's and the game's files
#
# The build goes to build/fuzz (clang, AddressSanitizer, UBSan, every
# finding fatal).
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(number_reading key_decoder line_input program render)
corpus=tests/fuzz/corpus
jobs=${JOBS:-$(nproc)}  # JOBS caps the parallel jobs on a shared machine

build() {
  cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMARVON_FUZZ=ON -DMARVON_TESTS=OFF -DMARVON_WERROR="$(tools/werror.sh)" >/dev/null
  cmake --build build/fuzz -j"$jobs" --target "${targets[@]/#/fuzz_}" fuzz_ub_probe
}

# A run allocates some kilobytes, so a 16 MB quarantine still keeps every
# block freed during a run poisoned until the run ends, and many runs more;
# the default 256 MB makes each worker sweep through half a gigabyte of
# memory, and with a worker on every core they slow each other by a tenth.
export ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=16
# A UBSan finding stops the run as a crash, even in a target built to go on
# after one (the build makes them fatal already).
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# The longest input worth trying per target: any text for the number
# reader; for the decoder, a few answers and control strings among keys;
# a prompt of up to 47 bytes and a reply past its limit of 255 with
# some editing keys; the game's four bytes of mode and time and a dozen
# turns (a turn of the shortest bets is 7 keys, and a special key takes
# two bytes; long replies are the line-input target's); for the renderer,
# six bytes of terminal and size and a dozen steps of cells and shows.
# Every byte past what a target can use slows each of its runs.  The
# merges use the same lengths: an input longer than its target's would be
# cut whenever it is loaded.
max_len() {
  case $1 in
    number_reading) echo 4096 ;;
    key_decoder) echo 256 ;;
    line_input) echo 320 ;;
    program) echo 128 ;;
    render) echo 512 ;;
    ub_probe) echo 16 ;;
  esac
}

# The workers for a target, from WORKERS (see above).
workers_for() {
  local f=$1 spec=${WORKERS:-} item
  if [[ -z $spec ]]; then
    echo $(( $(nproc) / ${#targets[@]} > 0 ? $(nproc) / ${#targets[@]} : 1 ))
  elif [[ $spec =~ ^[0-9]+$ ]]; then
    echo "$spec"
  else
    for item in $spec; do
      if [[ ${item%%=*} == "$f" ]]; then
        echo "${item#*=}"
        return
      fi
    done
    echo 1
  fi
}

# Runs one target for the given seconds on the given libFuzzer flags and
# folders; on a failure shows the end of its log (which names the input
# that failed, kept as build/fuzz/<target>_crash-...) and stops the script.
# LOG names the log (by default build/fuzz/fuzz_<target>.log).
run_target() {
  local f=$1 seconds=$2 log=${LOG:-build/fuzz/fuzz_$1.log}
  shift 2
  if ! "build/fuzz/fuzz_$f" -max_total_time="$seconds" -timeout=10 -max_len="$(max_len "$f")" \
      -artifact_prefix="build/fuzz/${f}_" -print_final_stats=1 "$@" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$f failed"
    return 1
  fi
  echo "fuzz_$f: $(runs_in "$log") runs, no failure"
}

runs_in() { awk '/stat::number_of_executed_units/ {print $2}' "$1"; }

# A target with undefined behaviour on every input must fail its run, with
# UBSan's report in its log: else a finding in the real targets would be
# reported and counted as a run that passed.
self_test() {
  local log=build/fuzz/fuzz_ub_probe.log scratch=build/fuzz/corpus_ub_probe
  rm -rf "$scratch"
  mkdir -p "$scratch"
  if LOG=$log run_target ub_probe 10 "$scratch" >/dev/null; then
    echo "fuzz.sh self-test: a target with undefined behaviour passed its run"
    return 1
  fi
  if ! grep -q 'runtime error: signed integer overflow' "$log"; then
    tail -n 20 "$log"
    echo "fuzz.sh self-test: the target with undefined behaviour failed, but not on it"
    return 1
  fi
  echo "fuzz.sh self-test: undefined behaviour fails a run"
}

# Each target built with clang's source-based coverage and run once over
# its corpus; the lines covered of each console and game file (llvm-cov
# names them from the tree's root, the tests being among them).
coverage() {
  local dir=build/fuzz-coverage f
  cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMARVON_FUZZ=ON -DMARVON_TESTS=OFF -DMARVON_WERROR="$(tools/werror.sh)" \
    -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
    -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate >/dev/null
  cmake --build "$dir" -j"$jobs" --target "${targets[@]/#/fuzz_}"
  for f in "${targets[@]}"; do
    rm -f "$dir/$f.profraw"
    LLVM_PROFILE_FILE=$dir/$f.profraw "$dir/fuzz_$f" -runs=0 -max_len="$(max_len "$f")" "$corpus/$f" \
      >"$dir/$f.log" 2>&1
    llvm-profdata merge -o "$dir/$f.profdata" "$dir/$f.profraw"
    echo "== fuzz_$f: lines covered"
    llvm-cov report "$dir/fuzz_$f" -instr-profile="$dir/$f.profdata" |
      awk '$1 ~ /^(console|game)\// { printf "  %-40s %5d of %5d  %s\n", $1, $8 - $9, $8, $10 }'
  done
}

# Merges the inputs of the given folders that add coverage into the corpus.
merge_into_corpus() {
  local f=$1
  shift
  mkdir -p "$corpus/$f"
  "build/fuzz/fuzz_$f" -merge=1 -max_len="$(max_len "$f")" "$corpus/$f" "$@" >"build/fuzz/merge_$f.log" 2>&1
  echo "fuzz_$f: corpus of $(find "$corpus/$f" -type f | wc -l) inputs"
}

# ---- The seeds: one file per input, in each target's input format.
seed() {  # seed DIR NAME BYTES, with the escapes of printf's %b (\r, \xHH)
  printf '%b' "$3" >"$1/$2"
}

write_seeds() {
  local d n t k
  # number_reading: the text itself.
  d=$1/number_reading
  mkdir -p "$d"
  n=0
  for t in '' ' ' 'abc' '$5' 'E5' '--5' '+-5' '.' '..5' '5' '  5' '+5' '0012' '5$' '5%' '5 %' \
      '5#' '5!' '-5' '- 5' '  -5' '1 000' '1e3' '1E+3' '1d3' '7 E 2' '1,000' '1/2' '1+2' '12.50' \
      '12.5DAYS' '.5' '-.5' '1.5E3.2' '- 1 2 . 5 e - 1' '1D-2' '-0' '-0.0' '0E999' '5E' '1E+' '4e' \
      '1D' '12DAYS' '12 DAYS' '1.7976931348623157E308' '1.8E308' '1E400' '-1E400' '1e0309' \
      '1E-400' '2E-324' '1E-32767' '10000000000000000000E32767' '9999999999999999995' '&H10' \
      '&h10' '&O20' '&20' ' &H10' '&Hff' '&HFFFF' '&H-1' '&O177777' '&H8000' '&H10000' \
      '&H7FFFFFFF' '&H80000000' '&HFFFFFFFF' '&H-10' '&' '&H' '&O' '&H 10' '&X' '&8' '&HFFFF&' \
      '5.5%' '5.0%' '5E0%' '1E5%' '40000%' '32768%' '%' '..%' '1E400%' '-32768%' '100%' '-0%' \
      '2147483647&' '-2147483648&' '2147483648&' '5.5&' '&HFFFFFFFF&' '&H10000%' '5.5!' '5.5#' \
      '\r&H10' '1E39' '3.40282356779733661E38' '0.1'; do
    seed "$d" "text_$((n++))" "$t"
  done
  seed "$d" three_hundred_nines "$(printf '9%.0s' $(seq 300))"

  # key_decoder: an empty alphabet chunk, then the raw sequence in one chunk
  # with the Esc timeout after it (control byte 0x40 + length).
  d=$1/key_decoder
  mkdir -p "$d"
  n=0
  for k in '\x1b' '\x1b[A' '\x1b[B' '\x1b[C' '\x1b[D' '\x1bOA' '\x1bOD' '\x1b[H' '\x1b[F' \
      '\x1b[1~' '\x1b[4~' '\x1b[2~' '\x1b[3~' '\x1b[5~' '\x1b[6~' '\x1bOP' '\x1bOS' '\x1b[11~' \
      '\x1b[15~' '\x1b[17~' '\x1b[21~' '\x1b[23~' '\x1b[24~' '\x1b[1;5D' '\x1b[1;5C' '\x1b[1;5F' \
      '\x1b[1;5H' '\x1b[6;5~' '\x1b[1;2P' '\x1b[1;3A' '\x1b[5;5~' '\x1b[M' '\x1b[<0;1;1M' \
      '\x1b[12;40R' '\x1b[200~abc\x1b[201~' '\x1ba' '\x1b\x1b[A' '\x7f' '\x08' '\r' '\n' '\t' \
      '\x03' '\x00' '\xc3\xa9' '\xe2\x99\xaa' '\xe2\x86\x93' '\xe9' '\x1bO' '\x1b['; do
    t=$(printf '%b' "$k" | wc -c)
    seed "$d" "keys_$((n++))" "\\x00\\x$(printf '%02x' $((0x40 + t)))$k"
  done

  # line_input: row, column, flags, prompt length, prompt, then keys (0 and
  # a scan code for a special key).  A typed reply, then each editing key.
  d=$1/line_input
  mkdir -p "$d"
  n=0
  local head='\x10\x09\x00\x11[How much on 45] '
  for k in '\r' '\x02' '\x03' '\x05' '\x06' '\x0a' '\x0b' '\x0e' '\x15' '\x1b' '\x1c' '\x1d' \
      '\x08' '\x09' '\x12' '\x14' '\x7f' '\x07' '\x0c' '\x1a' '\x1e' '\x1f' '\xfd' \
      '\x00\x73' '\x00\x74' '\x00\x75' '\x00\x47' '\x00\x4f' '\x00\x4b' '\x00\x4d' '\x00\x52' \
      '\x00\x53' '\x00\x48' '\x00\x50' '\x00\x3b' '\x00\x44' '\x00\x87' '\x00\x00' '\x00\x49'; do
    seed "$d" "edit_$((n++))" "${head}12 abc.de fg${k}\\x00\\x4b\\x00\\x4bx${k}\\r"
  done
  seed "$d" quoted "${head}\"1,2\"  \\r"
  seed "$d" comma "${head}1,2\\r5\\r"
  seed "$d" wide_slow "\\x18\\x50\\x03\\x00$(printf 'a%.0s' $(seq 70))\\r"
  seed "$d" long "${head}$(printf '7%.0s' $(seq 260))\\r"

  # program: the mode (redirected; a terminal for input and output; the
  # same with the keys one at a time), the time of day 12:34:56.78, then
  # the keys: on a terminal 0 and a scan code is a special key.
  d=$1/program
  mkdir -p "$d"
  local mode keys name
  for mode in 00 03 07; do
    n=0
    for keys in ' 10\r\r\r\r\r5\r -1\r' ' 1E39\r' ' 1E400\r' ' 40000%\r' ' 12\x03' ' 10\r5' \
        ' \r\r\r\r3E38\r\r' ' 1\r2\r3\r4\r5\r6\r 6\r5\r4\r3\r2\r1\r -1\r' ' 1,2\r"5"\r\r\r\r\r\r -1\r' \
        ' 12\x00\x4b\x00\x4b9\x00\x4d\r\r\r\r\r\r x' ' 45\x00\x00x' ' 5\r\r\r\r\r\r \r\r\r\r\r\r \x03'; do
      seed "$d" "keys_${mode}_$((n++))" "\\x$mode\\x45\\x1e\\x0e$keys"
    done
  done

  # render: the terminal (an entry and colour depth), flags (not UTF-8, box
  # glyphs one column wide, a cleared give-back), rows - 1 and columns - 1
  # as 16-bit numbers, then steps: cells, a run of cells, the cursor, a
  # show, and a resize.
  d=$1/render
  mkdir -p "$d"
  n=0
  local kind flags size steps
  steps='\x00\x04\x00\x00\x41\x1e\x05\x07\xda\x4f\x18\x27\x08\x9c'
  steps+='\x01\x10\x00\x28\xc4\x2a\x02\x10\x0b\x01\x03\x06\x03\x03'
  steps+='\x04\x00\x13\x00\x1d\x03\x04\x00\x18\x00\x63\x03'
  for kind in 00 01 02 03 04 05 06 07 08; do
    for flags in 00 01 02 04; do
      for size in '\x00\x18\x00\x27' '\x00\x17\x00\x4f' '\x00\x13\x00\x1d' '\x00\x00\x00\x00' \
          '\xff\xfe\xff\xfe' '\x00\x18\xff\xfe' '\x00\x63\x01\xff'; do
        seed "$d" "screen_$((n++))" "\\x$kind\\x$flags$size$steps"
      done
    done
  done
}

case "${1:-}" in
  --seconds)
    seconds=${2:?seconds}
    build
    self_test
    for f in "${targets[@]}"; do
      scratch=build/fuzz/corpus_$f
      rm -rf "$scratch"
      mkdir -p "$scratch"
      cp "$corpus/$f"/* "$scratch"/
      run_target "$f" "$seconds" "$scratch"
    done
    ;;
  --self-test)
    build
    self_test
    ;;
  --coverage)
    coverage
    ;;
  --reseed)
    build
    rm -rf build/fuzz/seeds
    write_seeds build/fuzz/seeds
    for f in "${targets[@]}"; do
      old=build/fuzz/old_$f
      rm -rf "$old"
      mkdir -p "$old" "$corpus/$f"
      find "$corpus/$f" -type f -exec mv {} "$old"/ \;
      merge_into_corpus "$f" "build/fuzz/seeds/$f" "$old"
    done
    ;;
  [0-9]*)
    seconds=$(awk -v h="$1" 'BEGIN { printf "%d", h * 3600 }')
    logs=${LOGS:-build/fuzz/campaign}  # one log per worker
    for f in "${targets[@]}"; do
      w=$(workers_for "$f")
      if ! [[ $w =~ ^[1-9][0-9]*$ ]]; then
        echo "WORKERS: no worker count for $f in '$WORKERS'" >&2
        exit 2
      fi
    done
    build
    mkdir -p "$logs"
    echo "$(date -u '+%F %T') ${#targets[@]} targets, ${seconds} s, workers:" \
      "$(for f in "${targets[@]}"; do printf '%s=%s ' "$f" "$(workers_for "$f")"; done)"
    # The workers of a target share one folder of what they find and pick
    # up each other's finds from it, every 30 s: each look reads the whole
    # folder, which holds tens of thousands of inputs by the end, and every
    # second (libFuzzer's default) that cost the game's workers a seventh
    # of their time.
    pids=()
    for f in "${targets[@]}"; do
      found=build/fuzz/found_$f
      mkdir -p "$found"
      for w in $(seq "$(workers_for "$f")"); do
        LOG=$logs/fuzz_${f}_$w.log run_target "$f" "$seconds" -reload=30 "$found" "$corpus/$f" &
        pids+=($!)
      done
    done
    status=0
    for p in "${pids[@]}"; do wait "$p" || status=1; done
    for f in "${targets[@]}"; do
      total=0
      workers=$(workers_for "$f")
      for w in $(seq "$workers"); do total=$((total + $(runs_in "$logs/fuzz_${f}_$w.log"))); done
      echo "fuzz_$f: $total runs in all, $workers workers, $((total / workers / seconds)) runs/s per worker"
    done
    # The corpus minimised again over what it held and what was found.
    for f in "${targets[@]}"; do
      old=build/fuzz/old_$f
      rm -rf "$old"
      mkdir -p "$old"
      find "$corpus/$f" -type f -exec mv {} "$old"/ \;
      merge_into_corpus "$f" "$old" "build/fuzz/found_$f"
    done
    echo "$(date -u '+%F %T') done"
    exit $status
    ;;
  *)
    sed -n '2,30p' "$0"
    exit 2
    ;;
esac
