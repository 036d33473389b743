#!/usr/bin/env bash
# cmake/ccache.cmake in a throwaway one-file project, built for users whose ccache folder cannot be
# written (made impossible for any user, root too: its path lies under a file) and for one whose can:
# every compile passes, through ccache, its objects in the build tree's ccache/ or in the user's own.
# The syntax-only form (cmake/syntax_only.cmake, scripts/check-forms) calls ccache from its own
# launcher: its parse passes in every case too.
#   ccache_test.sh SOURCE_DIR GENERATOR CXX_COMPILER      (exit 77: no ccache, skipped)
set -uo pipefail
src=$1 generator=$2 cxx=$3
command -v ccache >/dev/null || { echo "no ccache: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/project" "$tmp/config"
echo 'a file, not a folder' >"$tmp/a-file"
: >"$tmp/ccache.conf"
cat >"$tmp/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(CcacheProbe LANGUAGES CXX)
include("$src/cmake/ccache.cmake")
include("$src/cmake/syntax_only.cmake")
add_library(probe OBJECT probe.cpp)
CMAKE
echo 'int probe() { return 42; }' >"$tmp/project/probe.cpp"

failed=0
n=0
# case: name | environment (VAR=value, -VAR unsets; @ is the temp folder) | where the objects go
while IFS='|' read -r name envs cache; do
  n=$((n + 1))
  build="$tmp/build$n"
  unset_args=(-u CCACHE_DIR -u XDG_CACHE_HOME -u CCACHE_TEMPDIR)
  set_args=("XDG_CONFIG_HOME=$tmp/config" "CCACHE_CONFIGPATH=$tmp/ccache.conf")
  for e in $envs; do
    e=${e//@/$tmp}
    if [ "${e#-}" != "$e" ]; then unset_args+=(-u "${e#-}"); else set_args+=("$e"); fi
  done
  args=("${unset_args[@]}" "${set_args[@]}")
  cache=${cache//@/$tmp}
  cache=${cache//BUILD/$build}
  out=$(env "${args[@]}" cmake -S "$tmp/project" -B "$build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" 2>&1 &&
        env "${args[@]}" cmake --build "$build" 2>&1)
  rc=$?
  stored=$(find "$cache" -type f -name '*[RM]' ! -path "$cache/tmp/*" 2>/dev/null | head -1)
  if [ "$rc" != 0 ] || [ -z "$stored" ]; then
    echo "FAILED: $name: exit $rc, nothing stored in $cache: $out"
    failed=1
  else
    echo "ok: $name"
  fi
  forms="$tmp/forms$n"
  out=$(env "${args[@]}" cmake -S "$tmp/project" -B "$forms" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
          -DOSTREL_SYNTAX_ONLY=ON 2>&1 && env "${args[@]}" cmake --build "$forms" 2>&1)
  rc=$?
  if [ "$rc" != 0 ]; then
    echo "FAILED: $name, the syntax-only form: exit $rc: $out"
    failed=1
  else
    echo "ok: $name, the syntax-only form"
  fi
done <<'CASES'
a cache folder under a file|CCACHE_DIR=@/a-file/ccache|BUILD/ccache
HOME unset, the cache home under a file|-HOME XDG_CACHE_HOME=@/a-file/cache|BUILD/ccache
a home that cannot be written|HOME=@/a-file|BUILD/ccache
a temporary folder under a file|CCACHE_DIR=@/own CCACHE_TEMPDIR=@/a-file/tmp|BUILD/ccache
a cache folder of the user's own|CCACHE_DIR=@/own-cache|@/own-cache
CASES
exit "$failed"
