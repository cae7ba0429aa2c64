# SPDX-License-Identifier: GPL-3.0-or-later
# Bash completion for tessellon-cli.
_tessellon_cli() {
  local cur prev words cword
  _init_completion || return

  local commands="share stack recover print unscan info"
  local schemes="kofk kofn gas"
  local command="" scheme="" i
  for ((i = 1; i < cword; i++)); do
    case "${words[i]}" in
      share | stack | recover | print | unscan | info)
        [[ -z $command ]] && command=${words[i]}
        ;;
      kofk | kofn | gas)
        [[ -n $command && -z $scheme ]] && scheme=${words[i]}
        ;;
    esac
  done

  case "$prev" in
    --format)
      COMPREPLY=($(compgen -W "bmp bmp1 png" -- "$cur"))
      return
      ;;
    --page)
      COMPREPLY=($(compgen -W "a4 letter" -- "$cur"))
      return
      ;;
    --pdf)
      _filedir pdf
      return
      ;;
    --out-dir)
      _filedir -d
      return
      ;;
    -o | --output)
      _filedir
      return
      ;;
    --preview)
      _filedir png
      return
      ;;
    --layout)
      COMPREPLY=($(compgen -W "expanded square size-invariant" -- "$cur"))
      return
      ;;
    --participants | -k | -n | --zoom | --sets | --smooth | --threshold | --max-size | --dot | --dpi | --dots | --block-cells | --cover | --cover-contrast)
      return
      ;;
  esac

  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi
  if [[ $command != stack && $command != recover && $command != print && $command != unscan && -z $scheme ]]; then
    COMPREPLY=($(compgen -W "$schemes --help" -- "$cur"))
    return
  fi

  local options="--help --version -q --quiet"
  case "$command" in
    share) options+=" --layout --block-cells --cover --cover-contrast --force-square --size-invariant --format --out-dir --exact --threshold --dither --invert --colour --color --max-size --pdf --force --dot --dpi --dots --page --fit" ;;
    info) options+=" --layout --block-cells --cover --cover-contrast --force-square --size-invariant --format --exact --threshold --dither --invert --colour --color --max-size --dot --dpi --dots --page --fit --preview --force --json" ;;
    stack) options+=" --zoom --force -o --output" ;;
    recover) options+=" --smooth --force -o --output" ;;
    print) options+=" --dot --dpi --dots --page --fit --force -o --output" ;;
    unscan) options+=" --force -o --output" ;;
  esac
  case "$scheme" in
    kofk) options+=" --participants" ;;
    kofn) options+=" -k -n --optimal" ;;
    gas) options+=" --sets" ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  else
    if [[ $command == unscan ]]; then
      _filedir '@(png|PNG|tif|TIF|tiff|TIFF|jpg|JPG|jpeg|JPEG|bmp|BMP)'
    else
      _filedir '@(png|PNG|bmp|BMP|jpg|JPG|jpeg|JPEG|gif|GIF)'
    fi
  fi
} && complete -F _tessellon_cli tessellon-cli
