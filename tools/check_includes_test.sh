#!/usr/bin/env bash
# tools/check_includes.sh over a scratch tree, one file a case: each include below must be reported
# exactly when it breaks the arrows, and the tree with only the allowed ones must pass.
set -euo pipefail
check=$(cd "$(dirname "$0")" && pwd)/check_includes.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# folder | the include | reported (yes) or allowed (no)
cases='
format   | #include "run/run_context.hpp"        | yes
format   | #include "platform/console.hpp"       | yes
format   | #include <cstdio>                     | yes
format   | #include <fstream>                    | yes
format   | #include <iostream>                   | yes
format   | #include <unistd.h>                   | yes
format   | #include <sys/stat.h>                 | yes
format   | #include <ctime>                      | yes
format   |   #  include   <stdio.h>              | yes
format   | #include "format/line_codec.hpp"      | no
format   | #include <cstdint>                    | no
format   | #include <immintrin.h>                | no
platform | #include "decode/stream_reader.hpp"   | yes
platform | #include "run/run_context.hpp"        | yes
platform | #include "format/line_codec.hpp"      | no
platform | #include <unistd.h>                   | no
run      | #include "decode/gap_list.hpp"        | yes
run      | #include "app/cli.hpp"                | yes
run      | #include "input/line_source.hpp"      | yes
run      | #include "platform/stream.hpp"        | no
input    | #include "decode/status_panel.hpp"    | yes
input    | #include "encode/encoder.hpp"         | yes
input    | #include "run/file_safety.hpp"        | no
decode   | #include "app/run_context.hpp"        | yes
decode   | #include "encode/sequence_writer.hpp" | yes
decode   | #include "tests/support/messages.hpp" | yes
decode   | #include "local.hpp"                  | yes
decode   | #include "input/part_header.hpp"      | no
encode   | #include "app/screens.hpp"            | yes
encode   | #include "decode/stream_reader.hpp"   | yes
encode   | #include "run/exit_codes.hpp"         | no
app      | #include "decode/decode_driver.hpp"   | no
app      | #include "encode/encoder.hpp"         | no
'

expected=""
n=0
while IFS='|' read -r folder include reported; do
  folder=$(echo "$folder" | xargs)
  [ -n "$folder" ] || continue
  include=$(echo "$include" | sed -e 's/^ //' -e 's/[[:space:]]*$//')
  reported=$(echo "$reported" | xargs)
  n=$((n + 1))
  mkdir -p "$tree/$folder"
  file=$folder/case_$n.hpp
  printf '#pragma once\n\n%s\n' "$include" >"$tree/$file"
  [ "$reported" = yes ] && expected+="$file:3: $include"$'\n'
done <<<"$cases"

status=0
got=$("$check" "$tree") || status=$?
fail=0
# Each reported line names the file, the line and the include, then why.
if [ "$(printf '%s\n' "$got" | sed 's/  (.*)$//' | sort)" != "$(printf '%s' "$expected" | sort)" ]; then
  echo "reported:"; printf '%s\n' "$got"; echo "expected:"; printf '%s' "$expected"; fail=1
fi
[ "$status" = 1 ] || { echo "exit $status with includes that break the arrows, expected 1"; fail=1; }

# The same tree without the broken includes passes.
while IFS= read -r entry; do
  [ -n "$entry" ] && rm "$tree/${entry%%:*}"
done <<<"$expected"
status=0
got=$("$check" "$tree") || status=$?
[ "$status" = 0 ] && [ -z "$got" ] || { echo "allowed includes reported (exit $status):"; echo "$got"; fail=1; }
exit $fail
