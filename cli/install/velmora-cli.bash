# bash completion for velmora-cli: commands, their options and the values those options take.
_velmora_cli() {
    local cur prev words cword
    _init_completion || return

    local commands="describe extract edit lookup restore verify --help --version"
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands --lang" -- "$cur"))
        return
    fi

    case $prev in
        --lang) COMPREPLY=($(compgen -W "en ru" -- "$cur")); return ;;
        --format) COMPREPLY=($(compgen -W "dsf dsdiff dsdiff-dst edit-master edit-master-dst" -- "$cur")); return ;;
        --area) COMPREPLY=($(compgen -W "stereo mch all" -- "$cur")); return ;;
        --compression) COMPREPLY=($(compgen -W "max high fast turbo" -- "$cur")); return ;;
        --gaps) COMPREPLY=($(compgen -W "drop append" -- "$cur")); return ;;
        --source) COMPREPLY=($(compgen -W "discogs musicbrainz" -- "$cur")); return ;;
        -o | --output | --backup) _filedir -d; [[ $prev == --output && ${words[1]} == edit ]] && _filedir iso; return ;;
        --track | --album-name | --discogs-token | --set-catalog-album | --set-catalog-disc | --set-date | --locale | \
            --remove-locale | --disc | --from-discogs | --from-musicbrainz)
            return ;;
    esac

    local options="--help --lang"
    case ${words[1]} in
        describe) options+=" --tracks --text --flags --links --full --ms --json" ;;
        extract) options+=" --format --area -o --output --track --album-name --with-artist --overwrite --compression --gaps" ;;
        edit) options+=" --backup --output --set --set-catalog-album --set-catalog-disc --set-date --set-album-set
                         --set-track --set-genre-album --set-genre-disc --set-genre-track --set-isrc --locale
                         --add-locale --remove-locale --normalize --from-discogs --from-musicbrainz --disc" ;;
        lookup) options+=" --source --discogs-token --json" ;;
        verify) options+=" --json" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ ${words[1]} == restore ]]; then
        _filedir -d
    else
        _filedir iso
    fi
}
complete -F _velmora_cli velmora-cli
