# bash completion for kvrns-cli: commands, their options, --device sources,
# rail names, and files where an option takes one.

_kvrns_cli()
{
    local cur prev words cword
    _init_completion -n = || return

    local commands="list status frames watch serve mqtt tune rail history energy alerts"
    local common="--device --settings --record --help"
    local command="" word
    for word in "${words[@]:1:cword-1}"; do
        case $word in
            list|status|frames|watch|serve|mqtt|tune|rail|history|energy|alerts) command=$word; break ;;
        esac
    done

    case $prev in
        --device)
            COMPREPLY=($(compgen -W "auto hid sim sim: script:" -- "$cur"))
            [[ $cur == script:* ]] && {
                local files
                files=$(compgen -f -- "${cur#script:}")
                COMPREPLY=($(for f in $files; do echo "script:$f"; done))
            }
            [[ ${COMPREPLY[0]} == *: ]] && compopt -o nospace
            return ;;
        --settings|--record|--csv|--prometheus-textfile|--web-token-file|--password-file)
            [[ $prev == --csv && $command == history ]] || { _filedir; return; } ;;
        --history|--alerts)
            COMPREPLY=($(compgen -W "off" -- "$cur"))
            _filedir
            return ;;
        --interval|--step)
            COMPREPLY=($(compgen -W "500ms 1s 2s 5s 10s 1m" -- "$cur"))
            return ;;
        --since|--until)
            COMPREPLY=($(compgen -W "10m 1h 24h 2d 1w" -- "$cur"))
            return ;;
        --cycles|--user|--topic-prefix|--discovery-prefix)
            return ;;
        --broker)
            COMPREPLY=($(compgen -A hostname -- "$cur"))
            return ;;
        --listen)
            COMPREPLY=($(compgen -W "127.0.0.1:9877 [::1]:9877 0.0.0.0:9877" -- "$cur"))
            return ;;
    esac

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands --help" -- "$cur"))
        return
    fi

    local options
    case $command in
        list) options="--device --help" ;;
        status|frames) options="$common --cycles --interval --json" ;;
        watch) options="$common --interval --cycles --json --csv --prometheus-textfile --history --alerts" ;;
        serve) options="$common --listen --interval --history --alerts --web-token-file" ;;
        mqtt) options="$common --broker --tls --user --password-file --topic-prefix --discovery-prefix --interval --history --alerts" ;;
        tune)
            if [[ $cur != -* ]]; then
                local operands=0
                for word in "${words[@]:1:cword-1}"; do [[ $word != -* && $word != tune ]] && ((operands++)); done
                ((operands == 0)) && COMPREPLY=($(compgen -W "3.3V 5V 12V" -- "$cur"))
                ((operands == 1)) && COMPREPLY=($(compgen -W "1 2 3 4 5 6 7 8 9" -- "$cur"))
                return
            fi
            options="$common" ;;
        rail)
            [[ $cur != -* ]] && { COMPREPLY=($(compgen -W "single multi" -- "$cur")); return; }
            options="$common" ;;
        history) options="--since --until --step --json --csv --history --help" ;;
        energy) options="--json --reset --history --settings --help" ;;
        alerts)
            [[ $prev == check ]] && { _filedir; return; }
            [[ $cur != -* && $prev == alerts ]] && { COMPREPLY=($(compgen -W "check cancel" -- "$cur")); return; }
            options="--alerts --help" ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
}
complete -F _kvrns_cli kvrns-cli
