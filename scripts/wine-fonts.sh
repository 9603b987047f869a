#!/bin/sh
# scripts/wine-fonts.sh PREFIX: links Wine's own fonts (the fonts-wine package: Tahoma, Marlett
# and the rest) into the prefix's Fonts folder; does nothing where they are linked already or
# the prefix is not made yet.
#
# Why: Wine draws caption buttons with Marlett and dialogs in Tahoma. The Wine of Debian 12
# computes its data folder as the loader's folder plus "../../share/wine" and hands that on as
# a Windows path with the ".." parts left in, which its own file layer refuses: the package's
# folder is never listed, the caption buttons come out as the letters "0 1 r" and text falls
# back to bitmap fonts. Fonts in the prefix's own Fonts folder are always loaded.
fonts="$1/drive_c/windows/Fonts"
[ -d "$fonts" ] || exit 0
for font in /usr/share/wine/fonts/*.ttf; do
  [ -e "$font" ] || continue
  [ -e "$fonts/${font##*/}" ] || ln -s "$font" "$fonts/${font##*/}"
done
exit 0
