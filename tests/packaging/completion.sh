#!/usr/bin/env bash
# movlib's bash completion, run as bash runs it: COMP_WORDS and COMP_CWORD in, COMPREPLY out.
# Usage: completion.sh COMPLETION-FILE MOVLIB
set -euo pipefail
completion=$1
movlib=$2
PATH=$(dirname "$movlib"):$PATH

source "$completion"
complete -p movlib >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir sub
: >notes.txt
: >parts.csv
: >other.lib
"$movlib" new PARTS.LIB
"$movlib" add PARTS.LIB --name MOV275-14 >/dev/null
"$movlib" add PARTS.LIB --name MOV275-20 >/dev/null
"$movlib" add PARTS.LIB --name MOV130-7 >/dev/null

# The completions of a command line; the word under the cursor is the last one.
complete_line() {
    local line=$1
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _movlib movlib "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'
}

failed=0
expect() {
    local line=$1 expected=$2 got
    got=$(complete_line "$line")
    if [[ $got != "$expected" ]]; then
        echo "'$line': expected [$expected], got [$got]" >&2
        failed=1
    fi
}

expect "movlib " "add check curve export fit help import list merge new resave restore surge"
expect "movlib help cu" "curve"
# The waves movlib itself runs, from its help: the completion lists every one.
waves=$("$movlib" surge --help | sed -n 's/.*--wave W:{\([^}]*\)}.*/\1/p' | tr , '\n' | sort | tr '\n' ' ' | sed 's/ $//')
[[ -n $waves ]] || { echo "no waves in movlib surge --help" >&2; exit 1; }
expect "movlib surge PARTS.LIB --wave " "$waves"
expect "movlib ex" "export"
expect "movlib --" "--help --version"
expect "movlib list " "PARTS.LIB other.lib sub"
expect "movlib list P" "PARTS.LIB"
expect "movlib new " "PARTS.LIB notes.txt other.lib parts.csv sub"
expect "movlib import " "parts.csv sub"
expect "movlib import parts.csv " "PARTS.LIB notes.txt other.lib parts.csv sub"
expect "movlib list PARTS.LIB " ""
expect "movlib list PARTS.LIB --format " "csv json table"
expect "movlib curve PARTS.LIB --format j" "json"
expect "movlib check PARTS.LIB --format j" "json jsonl"
expect "movlib surge PARTS.LIB --format j" "json jsonl"
expect "movlib merge --format j" "json jsonl"
expect "movlib export PARTS.LIB --spice l" "ltspice"
expect "movlib export PARTS.LIB -o n" "notes.txt"
expect "movlib curve PARTS.LIB --name MOV2" "MOV275-14 MOV275-20"
expect "movlib check PARTS.LIB --name MOV130-7 --name " "MOV130-7 MOV275-14 MOV275-20"
expect "movlib add PARTS.LIB --name " ""
expect "movlib add PARTS.LIB --i1 " ""
expect "movlib add --name X P" "PARTS.LIB"
expect "movlib resave PARTS.LIB --f" "--force"
expect "movlib fit PARTS.LIB --points " "parts.csv sub"
expect "movlib fit PARTS.LIB --format " "json table"
expect "movlib fit PARTS.LIB --name MOV13" "MOV130-7"
expect "movlib fit PARTS.LIB --d" "--dry-run"
# An option's value is no positional word, whatever the option.
expect "movlib surge --count 3 P" "PARTS.LIB"
expect "movlib add --vrms 275 P" "PARTS.LIB"
expect "movlib add PARTS.LIB --wmax-pulse " "10/1000 2ms"

# --option=value, as bash splits it at the '='.
split_at_equals() {
    local -a words=("$@")
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _movlib movlib "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'
}
got=$(split_at_equals movlib list PARTS.LIB --format = j)
[[ $got == json ]] || { echo "'--format=j': expected [json], got [$got]" >&2; failed=1; }
got=$(split_at_equals movlib list PARTS.LIB --format =)
[[ $got == "csv json table" ]] || { echo "'--format=': expected [csv json table], got [$got]" >&2; failed=1; }
got=$(split_at_equals movlib curve --format = csv P)
[[ $got == PARTS.LIB ]] || { echo "'curve --format=csv P': expected [PARTS.LIB], got [$got]" >&2; failed=1; }

# Every option of every command's help is offered, so the completion keeps up with movlib.
for command in $("$movlib" --help | awk '/^Subcommands:/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF { print $1 }'); do
    offered=" $(complete_line "movlib $command -") "
    for opt in $("$movlib" "$command" --help |
        awk '/^[^ ]/ { on = $0 !~ /^(Positionals|Subcommands):/ } on && /^ +-/ { print $1 }' | tr ',' ' '); do
        if [[ $offered != *" $opt "* ]]; then
            echo "movlib $command $opt is not completed" >&2
            failed=1
        fi
    done
done

# Every option whose help shows a value (--count N, --format TEXT:{...}) has its value
# skipped by the completion, so the words after it are counted right.
for command in $("$movlib" --help | awk '/^Subcommands:/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF { print $1 }'); do
    while read -r names value; do
        for opt in ${names//,/ }; do
            if ! _movlib_takes_value "$opt"; then
                echo "movlib $command $opt takes a value ($value), the completion does not skip it" >&2
                failed=1
            fi
        done
    done < <("$movlib" "$command" --help |
        awk '/^[^ ]/ { on = $0 !~ /^(Positionals|Subcommands):/ } on && /^ +-/ { sub(/^ +/, ""); sub(/  .*/, ""); print }' |
        awk '$2 != "" && $2 != "Excludes:" && $2 != "Needs:" { print $1, $2 }')
done
exit $failed
