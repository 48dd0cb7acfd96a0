#!/bin/sh
# package_test.sh SOURCE WORK
# Copies the source tree to WORK/src, runs `make demo` there with the search
# for GoogleTest turned off (as on a machine without it), then `make package`
# in the same build folder, and checks the package: lintian reports no error
# and no warning, and it holds the program, the compressed manual page, the
# bash completion and the documentation folder.  Both are built as a
# packager builds them, with compiler warnings left warnings.
set -eu
src=$1
work=$2
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
rm -rf "$work"
mkdir -p "$work/src"
tar -C "$src" --exclude='./build*' --exclude=./.git --exclude=./tmp \
    --exclude=./examples/customers.csv -cf - . | tar -C "$work/src" -xf -
cd "$work/src"
build="$work/build"
flags=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE

make demo JOBS=4 BUILD="$build" WERROR=OFF CMAKE_FLAGS="$flags" </dev/null >"$work/demo.log" 2>&1 ||
    { cat "$work/demo.log"; fail "make demo"; }
grep -q 'GoogleTest not found: the tests are not built' "$work/demo.log" ||
    { cat "$work/demo.log"; fail "GoogleTest was not left out"; }
# Off a terminal the demo's final screen comes out as plain lines.
grep -q 'Number of output record(s)    6' "$work/demo.log" ||
    { cat "$work/demo.log"; fail "the demo's screen"; }
cmp examples/customers.csv examples/customers.csv.expected || fail "the demo's output"
[ -z "$(find "$build" -type f -name 'test_*' -perm -u+x)" ] || fail "make demo built the tests"
grep -rqs -e '-Wall -Wextra' "$build/src/driver" || fail "the build had no -Wall -Wextra"
! grep -rqs -e '-Werror' "$build/src" || fail "a packager's build treats warnings as errors"

make package JOBS=4 BUILD="$build" WERROR=OFF CMAKE_FLAGS="$flags" </dev/null >"$work/package.log" 2>&1 ||
    { cat "$work/package.log"; fail "make package"; }
deb=$(ls "$build"/korvanex_*.deb)

lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian"; }
if grep -E '^(E|W): ' "$work/lintian.log"; then fail "lintian"; fi

dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/contents"
for path in ./usr/bin/korvanex ./usr/share/man/man1/korvanex.1.gz \
    ./usr/bin/korvanex-parallel ./usr/share/man/man1/korvanex-parallel.1.gz \
    ./usr/share/bash-completion/completions/korvanex \
    ./usr/share/doc/korvanex/copyright ./usr/share/doc/korvanex/changelog.gz; do
    grep -qx "$path" "$work/contents" || { cat "$work/contents"; fail "no $path"; }
done
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
case $(field Maintainer) in
*@localhost* | "") fail "Maintainer: $(field Maintainer)" ;;
esac
echo "package $(basename "$deb"): lintian clean"
