# bash completion for mbsensors: its options, its `serve` subcommand with the exporter's own and
# `fans` with its commands,
# the names of --set, board files for --board and file names for -o, --log and -c. Works with
# the bash-completion package's helpers when they are loaded, and with bash's own compgen when
# they are not.

_mbsensors_files() {
    # $1: a glob pattern for the files offered (directories are always offered)
    local IFS=$'\n'
    if declare -F _filedir >/dev/null; then
        if [[ -n $1 ]]; then _filedir "${1##*.}"; else _filedir; fi
        return
    fi
    local -a found
    found=($(compgen -d -S / -- "$cur"))
    if [[ -n $1 ]]; then
        found+=($(compgen -f -X "!$1" -- "$cur"))
    else
        found+=($(compgen -f -- "$cur"))
    fi
    COMPREPLY=("${found[@]}")
    compopt -o nospace -o filenames 2>/dev/null
}

# Drops repeated replies, keeping the first of each.
_mbsensors_unique() {
    local -A seen
    local -a kept
    local reply
    for reply in "${COMPREPLY[@]}"; do
        [[ -n ${seen[$reply]+x} ]] && continue
        seen[$reply]=1
        kept+=("$reply")
    done
    COMPREPLY=("${kept[@]}")
}

_mbsensors() {
    # The words are taken from the line itself, split at blanks only: bash splits COMP_WORDS at
    # '=' too, which would part "beep9" from "on".
    local line=${COMP_LINE:0:COMP_POINT}
    local -a words
    read -ra words <<<"$line"
    [[ -z $line || $line == *[[:blank:]] ]] && words+=("")
    local cur=${words[-1]} prev=
    ((${#words[@]} > 1)) && prev=${words[-2]}
    local options='-h --help -v --version --json --openmetrics --prometheus -j -u -f --fahrenheit -A
        --no-adapter -c --config-file -s --no-kernel --bus-list --verbose -o --output --watch
        --log --set --clear-intrusion --board'
    local serving= fans= fansCommand=
    local word
    for word in "${words[@]:1:${#words[@]}-2}"; do
        [[ $word == serve ]] && serving=1
        [[ -n $fans && $word == @(set|profile|reload|calibrate) ]] && fansCommand=$word
        [[ $word == fans ]] && fans=1
    done
    # After `serve`: the exporter's options, and --board, which still belongs to the program.
    [[ -n $serving ]] && options='-h --help --listen --cache --board'
    # After `fans`: its commands; after `fans set`: the control.
    if [[ -n $fans ]]; then
        case $fansCommand in
            set) COMPREPLY=($(compgen -W '-h --help --duty --curve --firmware' -- "$cur")) ;;
            '') COMPREPLY=($(compgen -W '-h --help --json set profile reload calibrate' -- "$cur")) ;;
            *) COMPREPLY=($(compgen -W '-h --help' -- "$cur")) ;;
        esac
        [[ $prev == @(--duty|--curve) ]] && COMPREPLY=()
        return
    fi

    case $prev in
        -o | --output | --log | -c | --config-file)
            _mbsensors_files ''
            return
            ;;
        --board)
            _mbsensors_files '*.toml'
            # The boards that come with the program, by full path, while nothing is typed yet
            # (a path typed into that directory is completed above, once).
            local boards=/usr/share/vardmon/boards
            if [[ -d $boards && -z $cur ]]; then
                local IFS=$'\n'
                COMPREPLY+=($(compgen -f -X '!*.toml' -- "$boards/"))
            fi
            _mbsensors_unique
            return
            ;;
        --set)
            # temp1..3=DEGREES, fan1..3=RPM, beep1..17=on|off
            if [[ $cur == beep*=* ]]; then
                # Readline completes only what follows the '=' (a word break).
                COMPREPLY=($(compgen -W 'on off' -- "${cur#*=}"))
                [[ $COMP_WORDBREAKS == *=* ]] || COMPREPLY=("${COMPREPLY[@]/#/${cur%%=*}=}")
                return
            fi
            [[ $cur == *=* ]] && return # a number
            local names=(temp{1..3}= fan{1..3}= beep{1..17}=)
            COMPREPLY=($(compgen -W "${names[*]}" -- "$cur"))
            compopt -o nospace 2>/dev/null
            return
            ;;
        --watch | --listen | --cache)
            return # seconds, or an address and port
            ;;
    esac

    if [[ $cur == -* || -z $cur ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    fi
    if [[ -z $serving && $cur != -* ]]; then
        COMPREPLY+=($(compgen -W 'serve fans' -- "$cur"))
    fi
}

complete -F _mbsensors mbsensors
