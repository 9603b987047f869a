#!/bin/sh
# The manual page against the program: it renders without a single groff warning, and every
# option that --help names (a word starting with a dash) is in the page.
# Usage: check_manual.sh QUORVANE_CLI MANUAL_PAGE
set -eu
program=$1
page=$2

warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  printf 'FAIL: the manual page renders with warnings:\n%s\n' "$warnings"
  exit 1
fi

# The page as a reader sees it, hyphens plain, so that "\-\-json" is found as --json.
text=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null)
options=$("$program" --help | grep -oE '(^|[[:space:][:punct:]])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z][a-z-]*' | sort -u)
[ -n "$options" ] || { echo "FAIL: --help names no option"; exit 1; }
missing=""
for option in $options; do
  printf '%s\n' "$text" | grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" || missing="$missing $option"
done
if [ -n "$missing" ]; then
  echo "FAIL: --help names options the manual page does not:$missing"
  exit 1
fi
echo "the manual page renders cleanly and names all $(echo $options | wc -w) options of --help"
