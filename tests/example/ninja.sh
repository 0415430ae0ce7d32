#!/usr/bin/env bash
# Builds the example game with examples/build.ninja, as the README and
# blorbpack(1) show it: from a clean tree; a second ninja does nothing; a
# control file edit that changes no constant packs again without compiling,
# and the next ninja does nothing; a changed picture packs again alone.
#   ninja.sh BLORBPACK EXAMPLES
set -u
bin=$1
examples=$2
command -v ninja >/dev/null || { echo "skipped: no ninja (Debian package ninja-build)"; exit 77; }
inform6=$(PATH="$PATH:/usr/games" command -v inform6) ||
  { echo "skipped: no inform6 (Debian package inform6-compiler), which build.ninja compiles the story with"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -R "$examples"/. "$scratch"/
cd "$scratch" || exit 1
rm -f story.zblorb story.z5 resources.h .ninja_log .ninja_deps
failed=0
fail() { echo "--- $*"; failed=1; }
# The recipe's two paths are the ones an author sets by hand.
sed -i "s|^blorbpack = .*|blorbpack = $bin|; s|^inform = .*|inform = $inform6|" build.ninja
grep -qxF "blorbpack = $bin" build.ninja && grep -qxF "inform = $inform6" build.ninja ||
  fail "build.ninja does not set blorbpack and inform on lines of their own"
run_ninja() { ninja >ninja.out 2>&1; }
# As in make.sh: all a minute old, so that what a step makes is newer.
settle() { find . -type f -exec touch -d '-1 minute' {} +; }
made() { [ "$1" -nt story.inf ]; }
settle

run_ninja || { cat ninja.out; fail "ninja failed from a clean tree"; }
"$bin" -q --strict --ifiction story.iFiction story.blc check.zblorb >/dev/null && cmp -s check.zblorb story.zblorb ||
  fail "story.zblorb is not story.blc and story.iFiction packed with the story ninja compiled"
run_ninja
grep -qx "ninja: no work to do." ninja.out || { cat ninja.out; fail "a second ninja did something"; }

settle
printf '0 0 ANNO Built with Ninja.\n' >>story.blc
run_ninja && made story.zblorb && ! made resources.h && ! made story.z5 ||
  { cat ninja.out; fail "an edit that changes no constant did not pack again, or compiled the story"; }
run_ninja
grep -qx "ninja: no work to do." ninja.out ||
  { cat ninja.out; fail "the ninja after an edit that changes no constant did something"; }

settle
touch resources/title.png
run_ninja && made story.zblorb && ! made story.z5 ||
  { cat ninja.out; fail "a changed picture did not pack again, or compiled the story again"; }
exit $failed
