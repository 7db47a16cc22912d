#!/usr/bin/env bash
# Every command the READMEs show, run as written from the folder the table names, in a copy of the
# checkout whose build/debug is this build's programs and libraries, without the build on PATH;
# and nothing a command writes lands at the top of the checkout. The table (readme_commands.txt)
# and the READMEs show the same commands: each command a README shows is in the table, each row is
# in its README.
# Usage: readme_test.sh SOURCE_DIR BUILD_DIR PROGRAM_LIST TABLE
set -uo pipefail
source_dir=$1 build_dir=$2 program_list=$3 table=$4
scratch=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/readme-test.XXXXXX")
background=()
stop_background() {
  local pid
  for pid in "${background[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  background=()
}
finish() {
  stop_background
  rm -rf "$scratch"
}
trap finish EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
trim() { local s=$1; s=${s#"${s%%[! ]*}"}; printf '%s' "${s%"${s##*[! ]}"}"; }

# The commands a README shows, one a line: code spans (a span broken over two lines joined by a
# blank) and the lines of untagged code blocks, without their "$ " prompt and comment; in a block
# with prompts, the other lines are output. A command begins with the suite's programs by path, or
# ctest or cmake with arguments (after any VAR=value words), or with a bare program name (in a code
# span, before a path); a synopsis (with "[" or "<") is none. ./dev builds, and its own test runs it.
commands_of() {  # README
  awk -v programs="$(cut -d' ' -f1 "$program_list" | tr '\n' ' ')" '
    function consider(text, fenced,   rest, word) {
      sub(/^[ \t]+/, "", text); sub(/[ \t]+#.*$/, "", text); sub(/[ \t]+$/, "", text)
      rest = text
      while (match(rest, /^[A-Z_]+=[^ ]* /)) rest = substr(rest, RLENGTH + 1)
      word = rest; sub(/[ ;].*/, "", word)
      if (text == "" || text ~ /[[<]/) return
      if (word ~ /^(build\/debug\/bin\/|bin\/|\/opt\/corvane\/bin\/)[A-Za-z]/ || (word ~ /^(ctest|cmake)$/ && rest ~ / [^ ]+ /)) print text
      else if (index(" " programs " ", " " word " ") && (fenced || rest ~ / [^ ]*[\/.]/)) print "BARE " text
    }
    function spans(text,   n, parts, i) {
      n = split(text, parts, "`")
      for (i = 2; i <= n; i += 2) { gsub(/\n/, " ", parts[i]); gsub(/  +/, " ", parts[i]); consider(parts[i], 0) }
    }
    /^```/ {
      if (!fence) { spans(prose); prose = ""; fence = 1; tagged = ($0 != "```"); block = ""; next }
      fence = 0
      if (!tagged) {
        prompted = (block ~ /(^|\n)\$ /)
        n = split(block, lines, "\n")
        for (i = 1; i <= n; i++) {
          if (prompted && lines[i] !~ /^\$ /) continue
          line = lines[i]; sub(/^\$ /, "", line); consider(line, 1)
        }
      }
      next
    }
    fence { block = block (block == "" ? "" : "\n") $0; next }
    { prose = prose $0 "\n" }
    END { spans(prose) }' "$1"
}

# A scratch checkout: the sources by link, build/debug a folder of its own over this build's
# folders and CTest files, so that what a command writes stays in the scratch.
checkout=$scratch/checkout
mkdir -p "$checkout/build/debug"
for entry in "$source_dir"/* "$source_dir"/.[!.]*; do
  name=$(basename "$entry")
  [ "$name" = build ] || [ "$name" = .git ] || ln -s "$entry" "$checkout/$name"
done
# CTest's own log folder stays the scratch's: the build's is the running suite's.
for entry in "$build_dir"/* "$build_dir"/*.cmake; do
  [ "$(basename "$entry")" != Testing ] && { [ -d "$entry" ] || [[ $entry == *.cmake ]]; } && ln -sf "$entry" "$checkout/build/debug/"
done
# Stand-ins for the desktop's opener and the Java run time: the launchers' commands open nothing.
mkdir -p "$scratch/stubs"
for stub in xdg-open java; do printf '#!/bin/sh\necho "%s $*"\n' "$stub" >"$scratch/stubs/$stub"; done
chmod +x "$scratch/stubs"/*
export PATH=$scratch/stubs:$PATH

# The table (its head says what each row holds).
declare -A listed=()
rows=()
while IFS= read -r row; do
  [[ -z $row || $row == \#* ]] && continue
  rows+=("$row")
  readme=${row%% | *}
  command=${row#* | * | * | * | }
  listed["$readme | $command"]=1
done <"$table"

# Each command a README shows is in the table; each row's command is in its README.
declare -A shown=()
for readme in $(cut -d' ' -f1 <"$table" | grep -v '^#' | sort -u) \
  $(cd "$source_dir" && find . \( -path './build*' -o -path './.*' \) -prune -o -name README.md -printf '%P\n' | sort); do
  [ -n "${shown[$readme]:-}" ] && continue
  shown[$readme]=1
  [ -f "$source_dir/$readme" ] || { fail "$readme of the table is missing"; continue; }
  while IFS= read -r command; do
    if [[ $command == "BARE "* ]]; then
      fail "$readme shows \"${command#BARE }\": a bare program name, found on no PATH (name it by its folder)"
    elif [ -z "${listed["$readme | $command"]:-}" ]; then
      fail "$readme shows \"$command\", which the table does not have"
    fi
    shown["$readme | $command"]=1
  done < <(commands_of "$source_dir/$readme")
done
for key in "${!listed[@]}"; do
  [ -n "${shown[$key]:-}" ] || fail "the table's \"$key\" is not in that README"
done

# Each row run.
n=0
for row in "${rows[@]}"; do
  IFS='|' read -r readme folder expected shows _ <<<"$row"
  readme=$(trim "$readme") folder=$(trim "$folder") expected=$(trim "$expected") shows=$(trim "$shows")
  command=${row#* | * | * | * | }
  [ "$folder" = - ] && continue
  n=$((n + 1))
  out=$scratch/out.$n
  if [ "$expected" = running ]; then
    stop_background
    (cd "$checkout/$folder" && exec bash -c "exec $command" </dev/null >"$out" 2>&1) &
    background+=($!)
    for _ in $(seq 300); do grep -qF -- "$shows" "$out" || ! kill -0 "$!" 2>/dev/null && break; sleep 0.1; done
    grep -qF -- "$shows" "$out" || { cat "$out"; fail "$readme: \"$command\" did not show \"$shows\""; }
    continue
  fi
  run=$command
  [ "$expected" = listed ] && run="$command -N"
  started=$SECONDS
  (cd "$checkout/$folder" && timeout 120 bash -c "$run" </dev/null >"$out" 2>&1)
  status=$?
  echo "$((SECONDS - started)) s, exit $status: $command (from $folder)"
  if [ "$expected" = listed ]; then
    grep -Eq '^Total Tests: [1-9]' "$out" || { cat "$out"; fail "$readme: \"$command\" found no tests"; }
  elif [[ ",$expected," != *",$status,"* ]]; then
    cat "$out"; fail "$readme: \"$command\" from $folder ended with $status, not $expected"
  fi
  if [ "$shows" != - ] && ! grep -qF -- "$shows" "$out"; then
    cat "$out"; fail "$readme: \"$command\" from $folder did not show \"$shows\""
  fi
done

# What the commands wrote stays out of the checkout's top.
for entry in "$checkout"/* "$checkout"/.[!.]*; do
  [ -e "$entry" ] || [ -L "$entry" ] || continue
  [ -L "$entry" ] || [ "$(basename "$entry")" = build ] || fail "a README command left $(basename "$entry") at the top of the checkout"
done

echo "$n commands run"
[ $failures -eq 0 ] && echo "all passed"
exit $((failures > 0))
