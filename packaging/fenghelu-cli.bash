# bash completion for fenghelu-cli. The commands and their options are read from the tool's
# own --help, so a new command completes without a change here.

_fenghelu_cli_usage() {
    "${1:-fenghelu-cli}" --help 2>/dev/null
}

_fenghelu_cli() {
    local cur prev words cword
    _init_completion || return

    local usage i command=""
    usage="$(_fenghelu_cli_usage "${words[0]}")"
    for ((i = 1; i < cword; i++)); do
        case "${words[i]}" in
            --settings) ((i++)) ;;
            -*) ;;
            *) command="${words[i]}"; break ;;
        esac
    done

    if [[ "$prev" == --settings ]]; then
        _filedir ini
        return
    fi
    if [[ -z "$command" ]]; then
        local commands
        commands="$(awk '/^  [a-z]/ { print $1 }' <<<"$usage")"
        if [[ "$cur" == -* ]]; then
            COMPREPLY=($(compgen -W "--settings --help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    local line options
    line="$(awk -v c="$command" '$1 == c' <<<"$usage")"
    options="$(grep -o -- '--[a-z][a-z-]*' <<<"$line" | sort -u)"
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ "$line" == *文件* ]]; then
        _filedir
    fi
} &&
    complete -F _fenghelu_cli fenghelu-cli
