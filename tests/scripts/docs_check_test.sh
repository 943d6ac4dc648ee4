#!/usr/bin/env bash
# Tests docs_check.sh on a scratch tree whose pages name, beside what
# exists, a missing path, a scripts/ command that cannot run, an option,
# a CMake setting, an environment variable, a target and a link that
# nothing in the tree has, options given to a program that another program
# of the tree has (in its code line, in its sentence, and for "both" of a
# paragraph's programs), and a folder map without one of its folders: each
# must be reported, and nothing else.
#   docs_check_test.sh DOCS_CHECK
set -u
check=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zuv-docs-check-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/tools/include/tools" "$work/docs"
printf '#!/bin/sh\n# --verbose --target ZUV_KNOWN_VAR -DZUV_KNOWN_OPTION\n' >"$work/scripts/run"
chmod +x "$work/scripts/run"
printf '# not executable\n' >"$work/scripts/notrun"
printf 'add_executable(known_tool tool.cpp)\nset(_two two.cpp)\nadd_executable(one_sim one.cpp)\nadd_executable(two_sim WIN32\n  ${_two})\n' >"$work/tools/CMakeLists.txt"
printf 'if (arg == "--name" || arg == "--port" || arg == "--named")\n' >"$work/tools/one.cpp"
printf 'if (arg == "--port" || arg == "--name-of")\n' >"$work/tools/two.cpp"
: >"$work/tools/include/tools/tool.h"
cat >"$work/README.md" <<'PAGE'
Run `scripts/run --verbose` with `ZUV_KNOWN_VAR` set, build `known_tool`
(`tools/tool.h`, `build/<preset>/bin/...`), see [the page](docs/page.md).

    scripts/run --verbose --quiet
    cmake -DZUV_KNOWN_OPTION=ON -DZUV_LOST_OPTION=ON --target lost_tool
    ZUV_LOST_VAR=1 build/linux/bin/known_tool tools/gone.txt scripts/notrun

`one_sim` and `two_sim` simulate. `one_sim --name X` names one, and
`two_sim --port 1` listens. Both take `--port` and `--name`.

    two_sim --port 1 \
        --name X
    one_sim --port 1 --name X

Where things are:

    scripts/   the commands
    docs/      the pages
PAGE
cat >"$work/docs/page.md" <<'PAGE'
Back to [the README](../README.md), on to [nothing](nothing.md#part).
PAGE
out=$(bash "$check" "$work")
rc=$?
expected="README.md: tools/ (a top-level folder that the folder map does not name)
README.md:12: --name (not an option of two_sim)
README.md:4: --quiet (not an option of scripts/run)
README.md:5: ZUV_LOST_OPTION (named nowhere in the tree)
README.md:5: lost_tool (named nowhere in the tree)
README.md:6: ZUV_LOST_VAR (named nowhere in the tree)
README.md:6: scripts/notrun (not executable)
README.md:6: tools/gone.txt (no such path)
README.md:8: --name (not an option of two_sim)
docs/page.md:1: nothing.md (link to no file)
docs_check: 10 problems in README.md and docs/"
if [ "$rc" -ne 1 ] || [ "$out" != "$expected" ]; then
  echo "FAILED: docs_check.sh ended with $rc and printed:"
  echo "$out"
  echo "expected 1 and:"
  echo "$expected"
  exit 1
fi
echo "docs_check: each kind of missing name reported"
