#!/usr/bin/env bash
# The arrows between the program's folders, held file by file: each folder includes only itself and
# the folders below it, and format/ (pure: no I/O, no clock, no process state) no header that reads,
# writes or asks the system. Prints every include that breaks them, as FILE:LINE: text; exits 1 when
# there is one, 0 when there is none.
#
#   tools/check_includes.sh [ROOT]     ROOT is the source tree (default: this script's tree)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# What each folder may include of ours, itself first.
declare -A may=(
  [format]="format"
  [platform]="platform format"
  [run]="run format platform"
  [input]="input run format platform"
  [decode]="decode input run format platform"
  [encode]="encode input run format platform"
  [app]="app decode encode input run format platform"
)
# System headers that format/ must not include: streams and stdio, files, the clock, threads and
# signals, and the POSIX and terminal headers.
io_headers='^(cstdio|stdio\.h|iostream|istream|ostream|fstream|sstream|spanstream|syncstream|iosfwd|print|filesystem|ctime|time\.h|chrono|thread|mutex|csignal|signal\.h|unistd\.h|fcntl\.h|termios\.h|dirent\.h|poll\.h|pthread\.h|sys/.*)$'

broken=0
for folder in format platform run input decode encode app; do
  [ -d "$root/$folder" ] || continue
  while IFS= read -r -d '' file; do
    line_number=0
    while IFS= read -r line || [ -n "$line" ]; do
      line_number=$((line_number + 1))
      [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\"\<])([^\"\>]+)[\"\>] ]] || continue
      target=${BASH_REMATCH[2]}
      why=""
      if [ "${BASH_REMATCH[1]}" = '"' ]; then
        top=${target%%/*}
        [ "$top" = "$target" ] && top=""
        case " ${may[$folder]} " in
          *" $top "*) ;;
          *) why="$folder/ may include only ${may[$folder]// //, }/" ;;
        esac
      elif [ "$folder" = format ] && [[ $target =~ $io_headers ]]; then
        why="format/ includes no I/O or system header"
      fi
      if [ -n "$why" ]; then
        echo "${file#"$root"/}:$line_number: $line  ($why)"
        broken=1
      fi
    done <"$file"
  done < <(find "$root/$folder" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 | sort -z)
done
exit $broken
