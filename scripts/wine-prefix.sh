#!/bin/sh
# scripts/wine-prefix.sh PREFIX: makes the Wine prefix where it is not made yet, saying so, as it
# takes a while (15 s or so), then links Wine's own fonts into it (scripts/wine-fonts.sh).
#
# The order matters: the fonts go into the prefix's Fonts folder, which only the making of the
# prefix creates. Linked before, nothing would be linked, and the first program would find no
# Marlett (its caption buttons drawn as the letters "0 1 r") and no Tahoma.
prefix="$1"
if [ ! -d "$prefix/drive_c/windows/Fonts" ]; then
  echo "Setting up Wine for the first start..." >&2
  mkdir -p "$prefix"
  WINEPREFIX="$prefix" wine wineboot.exe </dev/null >/dev/null 2>&1 || true
fi
exec sh "$(dirname "$0")/wine-fonts.sh" "$prefix"
