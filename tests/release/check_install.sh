#!/bin/sh
# cmake --install of the native build puts quorvane-cli and its manual page under the prefix's
# usual folders, and the installed program runs.
# Usage: check_install.sh BUILD_DIR WORK_DIR MANUAL_PAGE
set -eu
build=$1
work=$2
page=$3
rm -rf "$work"
cmake --install "$build" --prefix "$work/usr" >/dev/null
"$work/usr/bin/quorvane-cli" --version >/dev/null || { echo "FAIL: the installed quorvane-cli does not run"; exit 1; }
cmp "$work/usr/share/man/man1/quorvane-cli.1" "$page" || { echo "FAIL: no manual page in share/man/man1"; exit 1; }
installed=$(cd "$work/usr" && find . -type f | LC_ALL=C sort)
if [ "$installed" != "./bin/quorvane-cli
./share/man/man1/quorvane-cli.1" ]; then
  printf 'FAIL: the install holds\n%s\n' "$installed"
  exit 1
fi
rm -rf "$work"
echo "installed bin/quorvane-cli and share/man/man1/quorvane-cli.1"
