#!/usr/bin/env bash
# Every option that movlib's help shows, for itself and for each command, is described in
# movlib(1): the global ones anywhere, a command's own in that command's section.
# Usage: man_options.sh MOVLIB MOVLIB.1
set -euo pipefail
movlib=$1
page=$2

# The page's text with fonts and escapes taken out, one option name per \fB...\fR.
text=$(sed -e 's/\\-/-/g' -e 's/\\&//g' "$page")

options_of() {  # the option names in the Options part of a help text
    awk '/^[^ ]/ { on = $0 !~ /^(Positionals|Subcommands):/ } on && /^ +-/ { print $1 }' |
        tr ',' '\n' | sed -e 's/=.*//' -e '/^$/d'
}

section_of() {  # the text of .SS NAME up to the next heading
    awk -v name="$1" '$0 ~ /^\.S[SH] / { on = ($0 == ".SS " name || $0 == ".SS \"" name "\"") ; next } on' <<<"$text"
}

missing=0
for opt in $("$movlib" --help | options_of); do
    if ! grep -qF -- "\\fB$opt\\fR" <<<"$text"; then
        echo "movlib(1) does not describe $opt of movlib --help" >&2
        missing=1
    fi
done

commands=$("$movlib" --help | awk '/^Subcommands:/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF { print $1 }')
[ -n "$commands" ] || { echo "movlib --help lists no commands" >&2; exit 1; }
for command in $commands; do
    section=$(section_of "$command")
    if [ -z "$section" ]; then
        echo "movlib(1) has no section for the command $command" >&2
        missing=1
        continue
    fi
    for opt in $("$movlib" "$command" --help | options_of); do
        case $opt in -h | --help) continue ;; esac  # described once for every command
        if ! grep -qF -- "\\fB$opt\\fR" <<<"$section"; then
            echo "movlib(1) does not describe $opt of movlib $command --help" >&2
            missing=1
        fi
    done
done
exit $missing
