#!/usr/bin/env bash
# The Debian package CPack makes of a build: it holds the three programs,
# their man pages and bash completion, names the packages it needs, apt on
# this machine can install it (simulated: nothing is installed), and the
# agent it holds answers --help.
#   check_debian_package.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/debian-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/*.deb)

files=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for program in agent controller marketsim; do
  for file in "./usr/bin/$program" "./usr/share/man/man1/$program.1" \
              "./usr/share/bash-completion/completions/$program"; do
    grep -qxF "$file" <<<"$files" || fail "the package lacks $file"
  done
done

depends=$(dpkg-deb -f "$deb" Depends)
for needed in chromium libqt6widgets6 libpq5 libmodest0; do
  grep -q "\b$needed\b" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

apt-get -s install "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt cannot install it"; }
grep -q "^Inst marketplace-page-agent " "$work/apt.log" || { cat "$work/apt.log" >&2; fail "apt would not install it"; }

dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/agent" --help >"$work/help.txt" || fail "agent --help exited with $?"
grep -q -- "--controller-port N" "$work/help.txt" || fail "agent --help lists no --controller-port"
"$work/root/usr/bin/controller" --version | grep -q "^controller 1\.0\.0 (git " || fail "controller --version"
grep -q "^\.SH OPTIONS" "$work/root/usr/share/man/man1/agent.1" || fail "the agent's man page has no OPTIONS"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
