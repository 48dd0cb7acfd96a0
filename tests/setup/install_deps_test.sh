#!/bin/sh
# install_deps_test.sh SOURCE WORK
# scripts/install-deps against a fake dpkg database that lacks one package of
# the build (libzstd-dev) and a fake apt-get that records its calls: the
# script must ask apt-get for exactly that package, for each target, and
# nothing when nothing is missing; with KORVANEX_NO_INSTALL=1 it must print
# the apt-get line to run and exit 1 without calling apt-get.
set -eu
src=$1
work=$2
script="$src/scripts/install-deps"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
rm -rf "$work"
mkdir -p "$work/dpkg/info" "$work/dpkg/updates"
: >"$work/dpkg/available"

# A dpkg status file holding every package of the given target but one,
# which was removed and left only its configuration files.
fake_status() { # TARGET MISSING
    printf 'Package: %s\nStatus: deinstall ok config-files\nVersion: 1.0\nArchitecture: all\n\n' \
        "$2" >"$work/dpkg/status"
    for pkg in $("$script" --list "$1"); do
        [ "$pkg" = "$2" ] && continue
        printf 'Package: %s\nStatus: install ok installed\nVersion: 1.0\nArchitecture: all\n\n' \
            "$pkg" >>"$work/dpkg/status"
    done
}
cat >"$work/apt-get" <<'SH'
#!/bin/sh
echo "$*" >>"$APT_LOG"
SH
chmod +x "$work/apt-get"
export KORVANEX_DPKG_ADMINDIR="$work/dpkg" KORVANEX_APT_GET="$work/apt-get" APT_LOG="$work/apt.log"

"$script" --list build | grep -qx libzstd-dev || fail "libzstd-dev is not in the build list"
"$script" --list test | grep -qx libgtest-dev || fail "libgtest-dev is not in the test list"
"$script" --list test | grep -qx libzstd-dev || fail "the test list lacks the build's packages"

for target in build test ci; do
    fake_status "$target" libzstd-dev
    : >"$APT_LOG"
    "$script" "$target" 2>"$work/err" || { cat "$work/err"; fail "$target: exit $?"; }
    [ "$(sed -n 1p "$APT_LOG")" = "update -q" ] || { cat "$APT_LOG"; fail "$target: no update first"; }
    [ "$(sed -n 2p "$APT_LOG")" = "install -y -q --no-install-recommends libzstd-dev" ] ||
        { cat "$APT_LOG"; fail "$target: did not install exactly the missing package"; }
    [ "$(wc -l <"$APT_LOG")" -eq 2 ] || { cat "$APT_LOG"; fail "$target: extra apt-get calls"; }
done

# Nothing missing: apt-get is not called.
fake_status test none
: >"$APT_LOG"
"$script" test || fail "nothing missing: exit $?"
[ ! -s "$APT_LOG" ] || { cat "$APT_LOG"; fail "apt-get called with nothing missing"; }

# Check only: the line to run, exit 1, no apt-get.
fake_status build nlohmann-json3-dev
: >"$APT_LOG"
if KORVANEX_NO_INSTALL=1 "$script" build 2>"$work/err"; then fail "check only: exit 0 with a package missing"; fi
grep -q 'apt-get install -y --no-install-recommends nlohmann-json3-dev' "$work/err" ||
    { cat "$work/err"; fail "check only: no apt-get line"; }
[ ! -s "$APT_LOG" ] || fail "check only: apt-get called"

if "$script" nonsense 2>"$work/err"; then fail "an unknown target was accepted"; fi
grep -q "unknown target 'nonsense'" "$work/err" || fail "unknown target message"
echo "install-deps: all checks passed"
