# bash completion for vyrn: its commands, each command's options, and file names where a file
# is wanted (pictures for photos and depth maps, the GIF, BMP names for -o, a folder for the -o
# of views, videos for video).
_vyrn() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  local command=
  local i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      merge | pattern | views | video)
        command=${COMP_WORDS[i]}
        break
        ;;
    esac
  done

  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W 'merge pattern views video --help' -- "$cur"))
    return
  fi

  local pictures='@(jpg|JPG|jpeg|JPEG|bmp|BMP|png|PNG|gif|GIF|heic|HEIC|heif|HEIF|avif|AVIF|mpo|MPO)'
  case $prev in
    -o | --output)
      if [[ $command == views ]]; then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$cur"))
      elif [[ $command == video ]]; then
        _vyrn_files '@(mkv|MKV|mp4|MP4)'
      else
        _vyrn_files '@(bmp|BMP)'
      fi
      return
      ;;
    --depth)
      _vyrn_files "$pictures"
      return
      ;;
    --gif)
      _vyrn_files '@(gif|GIF)'
      return
      ;;
    --layout)
      COMPREPLY=($(compgen -W 'sbs tb quilt' -- "$cur"))
      return
      ;;
    --size | --scale | --angle | --crop | --count | --strength | --focus | --quilt | --crf)
      return # a number or a size: nothing to offer
      ;;
  esac

  local options='--quiet --progress --output --help'
  [[ $command != views ]] && options+=' --size --scale --angle --flip --hard-edge'
  [[ $command == merge ]] && options+=' --crop --quilt --gif'
  [[ $command == video ]] && options+=' --crop --layout --crf'
  [[ $command == merge || $command == views ]] && options+=' --depth --own-depth --count --strength --focus'
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ $command == video ]]; then
    # Videos of any kind FFmpeg reads: every file.
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
  elif [[ $command != pattern ]]; then
    _vyrn_files "$pictures"
  fi
}

# File names matching the extended glob pattern `extensions`, and folders to descend into.
_vyrn_files() {
  local IFS=$'\n'
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -d -- "$cur") $(shopt -s extglob; compgen -f -X "!*.$1" -- "$cur"))
}

complete -F _vyrn vyrn
