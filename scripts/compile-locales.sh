#!/usr/bin/env bash
# Compiles the number and time categories (what the regional settings read)
# of the locales glibc ships (the list in /usr/share/i18n/SUPPORTED) into one
# folder, one sub-folder per locale, without touching the system's locales;
# with a character set given, only the locales in that one. The platform
# tests read back date-times in every locale they find in build/test-locales,
# so
#     scripts/compile-locales.sh build/test-locales UTF-8
# followed by the platform tests checks every locale's formats.
set -euo pipefail
target=${1:?usage: compile-locales.sh FOLDER [CHARSET]}
only=${2:-}
supported=/usr/share/i18n/SUPPORTED
mkdir -p "$target"
source_file=$(mktemp)
trap 'rm -f "$source_file"' EXIT
while read -r name charset; do
  [ -z "$name" ] && continue
  [ -n "$only" ] && [ "$charset" != "$only" ] && continue
  [ -e "$target/$name/LC_TIME" ] && continue
  # "en_IN UTF-8", "de_DE.UTF-8 UTF-8", "de_DE@euro ISO-8859-15"
  source=${name%%.*}
  if [[ $name == *@* && $source != *@* ]]; then
    source="$source@${name#*@}"
  fi
  printf 'LC_NUMERIC\ncopy "%s"\nEND LC_NUMERIC\n\nLC_TIME\ncopy "%s"\nEND LC_TIME\n' \
    "$source" "$source" >"$source_file"
  # -c writes the locale although the other categories are missing; it then
  # answers 1 for the warnings about them.
  localedef -c -i "$source_file" -f "$charset" "$target/$name" >/dev/null 2>&1 || true
  # localedef 2.36 crashes on some of these (C.UTF-8, ja_JP); those get the
  # whole locale compiled.
  if [ ! -e "$target/$name/LC_TIME" ]; then
    localedef -i "$source" -f "$charset" "$target/$name" >/dev/null 2>&1 || true
  fi
  [ -e "$target/$name/LC_TIME" ] || echo "could not compile $name" >&2
done < <(grep -v '^#' "$supported")
