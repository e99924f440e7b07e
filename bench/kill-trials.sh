#!/usr/bin/env bash
# Kills saves written in place (a library with a second hard link) at random moments and
# sorts what each kill left: the old bytes, the new bytes, or a library the next command
# names as torn (then `movlib restore` must give the old bytes back). Anything else (a torn
# library that reads "cleanly", a restore that does not give the old bytes, leftovers
# beside the library once it is settled) is a failure.
#
#   bench/kill-trials.sh [MOVLIB] [TRIALS] [PARTS]   (defaults: build/bin/movlib 200 100000)
#
# Half the trials kill `movlib add`, half a shrinking `import --force`. Of every four kills,
# two land at a random moment of a save, one in its last fifth, and one as soon as the
# library's own bytes start to change. Takes minutes at the
# default size; CI runs a short variant (scripts/fault-injection.sh).
set -uo pipefail
here=$(dirname "$(realpath "$0")")
movlib=$(realpath "${1:-$here/../build/bin/movlib}")
trials=${2:-200}
parts=${3:-100000}
work=$(mktemp -d /tmp/mov-kill.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# A big library, its CSV, and a CSV without its first part: every byte of the library moves.
{
    printf 'name,i1,v1,i2,v2\r\n'
    for ((i = 1; i <= parts; i++)); do printf 'KT%d,1e-3,%d,100,%d\r\n' "$i" $((200 + i % 300)) $((400 + i % 300)); done
} >big.csv
{ head -n 1 big.csv; tail -n +3 big.csv; } >short.csv
"$movlib" import big.csv base.LIB >/dev/null 2>&1 || { echo "kill-trials: cannot build the library" >&2; exit 1; }

declare -A outcome=([old]=0 [new]=0 [torn-restored]=0 [bad]=0)
for ((t = 0; t < trials; t++)); do
    if ((t % 2 == 0)); then set -- add L.LIB --name KILLED; else set -- import "$work/short.csv" L.LIB --force; fi
    rm -rf lib && mkdir lib
    cp base.LIB lib/L.LIB && ln lib/L.LIB lib/link.LIB
    # The bytes a save that ends would leave.
    cp base.LIB lib/expect.LIB
    (cd lib && "$movlib" "${@/L.LIB/expect.LIB}" >/dev/null 2>&1)
    # One save's length, to spread the kills over it and a little beyond.
    if ((t < 2)); then
        span[t % 2]=$(cd lib && cp L.LIB m.LIB && start=$(date +%s%N) && "$movlib" "${@/L.LIB/m.LIB}" >/dev/null 2>&1;
            echo $((($(date +%s%N) - start) / 1000)))
        rm -f lib/m.LIB
    fi
    delay=$((RANDOM * 32768 + RANDOM))
    if ((t % 4 < 2)); then
        delay=$((delay % (span[t % 2] * 11 / 10 + 1)))
    else
        delay=$((span[t % 2] * 8 / 10 + delay % (span[t % 2] * 3 / 10 + 1)))
    fi
    touch lib/ref
    (cd lib && exec "$movlib" "$@" >/dev/null 2>&1) &
    pid=$!
    if ((t % 4 == 3)); then
        # As soon as the library's own bytes start to change (its time moves past ref).
        delay="first write"
        for ((i = 0; i < 2000000; i++)); do
            [ lib/L.LIB -nt lib/ref ] && break
            ((i % 1000 == 0)) && ! kill -0 $pid 2>/dev/null && break
        done
    else
        sleep "$(printf '%d.%06d' $((delay / 1000000)) $((delay % 1000000)))"
    fi
    kill -KILL $pid 2>/dev/null
    wait $pid 2>/dev/null
    if cmp -s lib/L.LIB base.LIB; then
        result=old
    elif cmp -s lib/L.LIB lib/expect.LIB; then
        result=new
    elif ! "$movlib" list lib/L.LIB >/dev/null 2>err && grep -q "half-written" err &&
        "$movlib" restore lib/L.LIB >/dev/null 2>&1 && cmp -s lib/L.LIB base.LIB; then
        result=torn-restored
    else
        result=bad
        echo "trial $t ($1, killed after ${delay} us): neither old nor new nor named torn" >&2
    fi
    # Once settled, nothing of the save is left beside the library.
    "$movlib" list lib/L.LIB >/dev/null 2>&1
    # (a dead save's named temporary goes only once it is 2 s old; the tests check that)
    left=$(cd lib && ls -A | grep -v -e '^L.LIB$' -e '^link.LIB$' -e '^expect.LIB$' -e '^ref$' -e '\.mov-' | tr '\n' ' ')
    if [ -n "$left" ] && [ "$result" != bad ]; then
        result=bad
        echo "trial $t ($1): left beside: $left" >&2
    fi
    outcome[$result]=$((outcome[$result] + 1))
done
echo "kill-trials: $trials kills of in-place saves ($parts parts; save about ${span[0]} us (add), ${span[1]} us (import))"
for k in old new torn-restored bad; do printf '  %-14s %d\n' "$k" "${outcome[$k]}"; done
((outcome[bad] == 0))
