#!/usr/bin/env bash
# kvrns-cli's shell completion: bash completes the commands, each command's
# options, --device sources, rails and steps, and files; together the
# commands offer every option --help lists, no more; zsh reads its file and
# names every option too. Skipped (77) without bash-completion.
set -uo pipefail
cli=$1 sources=$2
bash_completion=/usr/share/bash-completion/bash_completion
[ -r "$bash_completion" ] || { echo "bash-completion is not installed (make deps installs it)"; exit 77; }

status=0
fail() { echo "$*"; status=1; }

# The completions bash offers for a command line (the cursor at its end).
offered() {
    bash --norc --noprofile -c '
        source "$1"; source "$2"
        line=$3
        read -ra COMP_WORDS <<<"$line"
        [[ $line == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
        COMP_LINE=$line COMP_POINT=${#line}
        _kvrns_cli kvrns-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort -u | tr "\n" " "
    ' _ "$bash_completion" "$sources/kvrns-cli.bash" "$1"
}

expect() {  # LINE WORDS...: each word must be offered
    local line=$1 got
    shift
    got=" $(offered "$line")"
    for word in "$@"; do
        [[ $got == *" $word "* ]] || fail "'$line' does not offer '$word' (offers:$got)"
    done
}
refuse() {  # LINE WORD: WORD must not be offered
    local got
    got=" $(offered "$1")"
    [[ $got != *" $2 "* ]] || fail "'$1' offers '$2'"
}

expect "kvrns-cli " list status frames watch serve tune rail history energy
expect "kvrns-cli st" status
refuse "kvrns-cli st" list
expect "kvrns-cli tune " 3.3V 5V 12V
refuse "kvrns-cli tune " --json
expect "kvrns-cli tune 12V " 1 5 9
expect "kvrns-cli rail " single multi
refuse "kvrns-cli rail " 12V
expect "kvrns-cli status --device " auto hid sim sim: script:
expect "kvrns-cli watch --" --history --csv --interval --prometheus-textfile
refuse "kvrns-cli watch --" --listen
expect "kvrns-cli serve --" --listen --history --web-token-file
expect "kvrns-cli mqtt --" --broker --tls --user --password-file --topic-prefix --discovery-prefix
expect "kvrns-cli history --" --since --until --step --csv --json
expect "kvrns-cli energy --" --reset --json
expect "kvrns-cli watch --history " off
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/supply.script"
expect "kvrns-cli status --device script:$work/sup" "script:$work/supply.script"
expect "kvrns-cli watch --csv $work/sup" "$work/supply.script"

# Together the commands offer exactly the options --help lists.
help=$("$cli" --help | grep -o -- '--[a-z][a-z-]*' | LC_ALL=C sort -u)
all=$(for command in list status frames watch serve mqtt tune rail history energy; do
          offered "kvrns-cli $command --"
      done | tr ' ' '\n' | grep -- '^--' | LC_ALL=C sort -u)
diff <(echo "$help") <(echo "$all") >/dev/null ||
    fail "bash completion and --help differ: $(diff <(echo "$help") <(echo "$all") | grep '^[<>]' | tr '\n' ' ')"

if command -v zsh >/dev/null; then
    zsh -n "$sources/_kvrns-cli" || fail "zsh cannot read _kvrns-cli"
    for option in $help; do
        grep -q -- "'$option\|'(-h $option\|$option\[" "$sources/_kvrns-cli" ||
            grep -q -- "$option" "$sources/_kvrns-cli" || fail "zsh completion lacks $option"
    done
else
    echo "zsh is not installed: its completion file was not read"
fi
exit $status
