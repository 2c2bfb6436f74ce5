# bash completion for vyrn: its commands, each command's options, and file names where a file
# is wanted (pictures for photos and depth maps, the GIF, BMP and PNG names for -o, a folder for
# the -o of views and align, videos for video), also after "--output=" and the like.
_vyrn() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  local command=
  local i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      merge | pattern | views | align | video)
        command=${COMP_WORDS[i]}
        break
        ;;
    esac
  done

  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W 'merge pattern views align video --help --version' -- "$cur"))
    return
  fi

  local pictures='@(jpg|JPG|jpeg|JPEG|bmp|BMP|png|PNG|gif|GIF|heic|HEIC|heif|HEIF|avif|AVIF|mpo|MPO)'
  # --output=FILE, --depth=FILE, --gif=FILE: bash splits the words at "=", and the value after it
  # is completed as the word after the option would be.
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  case $prev in
    -o | --output)
      if [[ $command == views || $command == align ]]; then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$cur"))
      elif [[ $command == video ]]; then
        _vyrn_files '@(mkv|MKV|mp4|MP4)'
      else
        _vyrn_files '@(bmp|BMP|png|PNG)'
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
    --size | --scale | --angle | --crop | --count | --strength | --focus | --quilt | --key | --crf)
      return # a number or a size: nothing to offer
      ;;
  esac

  local options='--quiet --progress --output --help --version'
  [[ $command == merge || $command == pattern || $command == video ]] && options+=' --size --scale --angle --flip --hard-edge'
  [[ $command == merge ]] && options+=' --crop --quilt --gif --align'
  [[ $command == video ]] && options+=' --crop --layout --crf'
  [[ $command == merge || $command == views ]] && options+=' --depth --own-depth --count --strength --focus'
  [[ $command == merge || $command == align ]] && options+=' --key --no-auto-orient'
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
