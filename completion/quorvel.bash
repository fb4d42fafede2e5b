# bash completion for quorvel                                -*- shell-script -*-
#
# Options complete by name; an option's argument completes as what it takes
# (files, directories, nothing for numbers, names and patterns); a DISK
# completes as a file or a whole-disk block device. Works with or without
# the bash-completion package: it needs nothing but bash's own compgen.

# Where the whole disks are listed (as quorvel itself lists them).
: "${_quorvel_sys_block:=/sys/block}"

# Every option, in the order of `quorvel --help`.
_quorvel_options=(
    --keys --dump --save-to --long-names
    --list --volume --search --search=quick --deep
    --save --deleted --deleted-only --force
    --path --record --name --report --quiet
    --disks --help --version
)

# What the argument of an option is: file, dir, or none (a number, a path
# inside the volume, a pattern: nothing on this system to complete from).
_quorvel_argument()
{
    case $1 in
    --keys | --dump | --report) echo file ;;
    --save | --save-to) echo dir ;;
    --volume | --record | --path | --name) echo none ;;
    *) return 1 ;;
    esac
}

# The whole-disk block devices, /dev/NAME for every entry of /sys/block
# with a size ("!" in a kernel name stands for "/").
_quorvel_disks()
{
    local entry name size
    for entry in "$_quorvel_sys_block"/*; do
        [[ -r $entry/size ]] || continue
        read -r size < "$entry/size" 2>/dev/null || continue
        [[ $size =~ ^[0-9]+$ && $size != 0 ]] || continue
        name=${entry##*/}
        echo "/dev/${name//!//}"
    done
}

# Puts into COMPREPLY what the word cur completes to as a kind of argument.
_quorvel_complete_as()
{
    local kind=$1 cur=$2 line
    case $kind in
    file | disk)
        compopt -o filenames 2>/dev/null
        while IFS= read -r line; do
            [[ -n $line ]] && COMPREPLY+=("$line")
        done < <(compgen -f -- "$cur")
        if [[ $kind == disk && ( -z $cur || /dev/ == "$cur"* || $cur == /dev/* ) ]]; then
            local dev seen
            while IFS= read -r dev; do
                [[ $dev == "$cur"* ]] || continue
                for seen in "${COMPREPLY[@]}"; do
                    [[ $seen == "$dev" ]] && continue 2
                done
                COMPREPLY+=("$dev")
            done < <(_quorvel_disks)
        fi
        ;;
    dir)
        compopt -o filenames 2>/dev/null
        while IFS= read -r line; do
            [[ -n $line ]] && COMPREPLY+=("$line")
        done < <(compgen -d -- "$cur")
        ;;
    esac
}

_quorvel()
{
    COMPREPLY=()
    local cur=${2-} prev=${3-}
    # The word under the cursor as the command line has it, whether or not
    # "=" breaks words for readline: --option=value completes the value.
    local line=${COMP_LINE:0:COMP_POINT}
    local token=${line##*[[:space:]]}
    if [[ $token == --*=* ]]; then
        local option=${token%%=*} value=${token#*=} kind
        if [[ $option == --search ]]; then
            [[ quick == "$value"* ]] && COMPREPLY=(quick)
        elif kind=$(_quorvel_argument "$option") && [[ $kind != none ]]; then
            _quorvel_complete_as "$kind" "$value"
        fi
        # Readline replaces cur: when "=" does not break words, cur is the
        # whole --option=value, and so is each completion.
        if [[ $cur == "$option="* ]]; then
            local i
            for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]="$option=${COMPREPLY[i]}"; done
        fi
        return 0
    fi

    # After "--" every word is a DISK.
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            _quorvel_complete_as disk "$cur"
            return 0
        fi
    done

    local kind
    if kind=$(_quorvel_argument "$prev"); then
        _quorvel_complete_as "$kind" "$cur"
        return 0
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${_quorvel_options[*]}" -- "$cur")
        return 0
    fi
    _quorvel_complete_as disk "$cur"
}

complete -F _quorvel quorvel
