#!/usr/bin/env bash
# ./dev as a user meets it, with stand-ins for the build and the package tools: the tour's build
# progress reaches the reader as each line comes, install's relative PREFIX is the caller's, and
# setup installs every package the README asks for. Usage: dev_test.sh PATH/TO/dev
set -uo pipefail
dev=$(readlink -f "$1")
scratch=$(readlink -f "$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/dev-test.XXXXXX")")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# The tour's build on a fresh tree, through a stand-in build that prints one status line a second
# with the time it printed it; each line, heading first, is stamped as it reaches the reader. A
# filter that read the pipe in blocks would hand them all over at the end, seconds late.
progress() {
  local lines=5 bound=2
  # shellcheck disable=SC2016
  BUILD_DIR=$scratch/fresh LINES=$lines bash -c '
    source "$1"
    build() {
      echo "[0/2] Re-checking globbed directories..."
      for i in $(seq "$LINES"); do printf "[%d/%d] Building step %d at %s\n" "$i" "$LINES" "$i" "$EPOCHREALTIME"; sleep 1; done
      echo "warning: a line of its own"
    }
    build_for_tour' dev-test "$dev" | while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done \
    >"$scratch/progress"
  local status=0
  awk -v lines="$lines" -v bound="$bound" '
    NR == 1 && $2 != "==" { print "the heading did not come first: " $0; bad = 1 }
    / Building step / { seen++; late = $1 - $NF
      if (late > bound) { printf "%s reached the reader %.1f s after it was printed\n", substr($0, index($0, "step")), late; bad = 1 }
      if ($2 !~ /^\[[0-9]+\/[0-9]+,$/ || $3 $4 $5 $6 !~ /^[0-9]+min[0-9]+s\]$/) { print "no count and time: " $0; bad = 1 } }
    /Re-checking/ { print "ninja'\''s own line was shown: " $0; bad = 1 }
    END { if (seen != lines) { print "status lines shown: " seen " of " lines; bad = 1 }
          if ($2 != "" && NF != 1) { print "no blank line after the build: " $0; bad = 1 }
          exit bad }' "$scratch/progress" || status=1
  grep -q ' warning: a line of its own$' "$scratch/progress" || { echo "the warning was not shown"; status=1; }
  [ $status -eq 0 ] || { cat "$scratch/progress"; fail "the build's progress"; }
}

# Stand-ins for the tools ./dev calls: cmake and apt-get record their arguments; dpkg-query
# reports every package installed but those in $MISSING.
stand_ins() {
  mkdir -p "$scratch/stubs" "$scratch/release"
  touch "$scratch/release/build.ninja"
  cat >"$scratch/stubs/cmake" <<'EOF'
#!/bin/sh
echo "cmake $*" >>"$RECORD"
EOF
  cat >"$scratch/stubs/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $*" >>"$RECORD"
EOF
  cat >"$scratch/stubs/dpkg-query" <<'EOF'
#!/bin/sh
for p; do :; done
case " $MISSING " in *" $p "*) exit 1 ;; esac
echo 'install ok installed'
EOF
  printf '#!/bin/sh\nexec "$@"\n' >"$scratch/stubs/sudo"
  chmod +x "$scratch/stubs"/*
}

# ./dev install PREFIX from another folder: a relative PREFIX is the caller's folder's.
install_prefix() {
  mkdir -p "$scratch/caller"
  local given expected
  for given in relprefix "$scratch/absolute"; do
    expected=$given
    [[ $given == /* ]] || expected=$scratch/caller/$given
    : >"$scratch/record"
    (cd "$scratch/caller" && PATH=$scratch/stubs:$PATH RECORD=$scratch/record MISSING= RELEASE_DIR=$scratch/release \
      "$dev" install "$given" >/dev/null 2>&1) || fail "./dev install $given ended with $?"
    grep -qx "cmake --install $scratch/release --prefix $expected" "$scratch/record" \
      || { cat "$scratch/record"; fail "./dev install $given did not install into $expected"; }
  done
}

# ./dev setup on a machine without clang-format installs it, and nothing already there.
setup_packages() {
  : >"$scratch/record"
  PATH=$scratch/stubs:$PATH RECORD=$scratch/record MISSING="clang-format" "$dev" setup >/dev/null 2>&1 \
    || fail "./dev setup ended with $?"
  grep -q '^apt-get install .* clang-format$' "$scratch/record" \
    || { cat "$scratch/record"; fail "./dev setup did not install clang-format"; }
}

stand_ins
progress
install_prefix
setup_packages
[ $failures -eq 0 ] && echo "all passed"
exit $((failures > 0))
