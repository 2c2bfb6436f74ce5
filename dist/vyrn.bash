# bash completion for vyrn: its commands, each command's options, and file names where a file
# is wanted (pictures for photos and the GIF, BMP names for -o).
_vyrn() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  local command=
  local i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      merge | pattern)
        command=${COMP_WORDS[i]}
        break
        ;;
    esac
  done

  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W 'merge pattern --help' -- "$cur"))
    return
  fi

  case $prev in
    -o | --output)
      _vyrn_files '@(bmp|BMP)'
      return
      ;;
    --gif)
      _vyrn_files '@(gif|GIF)'
      return
      ;;
    --size | --scale | --angle | --crop | --quilt)
      return # a number or a size: nothing to offer
      ;;
  esac

  local options='--size --scale --angle --flip --hard-edge --quiet --progress --output --help'
  [[ $command == merge ]] && options+=' --crop --quilt --gif'
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ $command == merge ]]; then
    _vyrn_files '@(jpg|JPG|jpeg|JPEG|bmp|BMP|png|PNG|gif|GIF|heic|HEIC|heif|HEIF|mpo|MPO)'
  fi
}

# File names matching the extended glob pattern `extensions`, and folders to descend into.
_vyrn_files() {
  local IFS=$'\n'
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -d -- "$cur") $(shopt -s extglob; compgen -f -X "!*.$1" -- "$cur"))
}

complete -F _vyrn vyrn
