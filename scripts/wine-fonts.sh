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
#
# Tahoma has no Japanese, Chinese or Korean letters; Wine borrows them from the fonts of its own
# fixed list of Windows fonts (MS UI Gothic first), none of which is here, and a Japanese folder
# or file name came out as boxes. Droid Sans Fallback (fonts-droid-fallback) is put in that
# font's place: its file under the name the list looks for, and its family named in place of
# the list's (a FontSubstitutes entry, which the list's lookup follows).
fonts="$1/drive_c/windows/Fonts"
[ -d "$fonts" ] || exit 0
for font in /usr/share/wine/fonts/*.ttf; do
  [ -e "$font" ] || continue
  [ -e "$fonts/${font##*/}" ] || ln -s "$font" "$fonts/${font##*/}"
done
cjk=/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf
if [ -e "$cjk" ]; then
  [ -e "$fonts/MSGOTHIC.TTC" ] || ln -s "$cjk" "$fonts/MSGOTHIC.TTC"
  # The registry file holds the entry once it is made; reg is started only until then.
  if ! grep -q '"MS UI Gothic"="Droid Sans Fallback"' "$1/system.reg" 2>/dev/null; then
    WINEPREFIX="$1" wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
      /v "MS UI Gothic" /d "Droid Sans Fallback" /f </dev/null >/dev/null 2>&1 || true
  fi
fi
exit 0
