#!/usr/bin/env bash
# Checks, on the Linux side, the album the Windows tests saved at the root of drive D: with the
# index page ソ.html (code page 932 bytes 83 5C): Wine must have stored the names in UTF-8 and
# the bytes unchanged, code page 932 inside.
set -euo pipefail
drive=${1:?the folder mapped as drive D:}
status=0
check() { # description, command...
    if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1" >&2; status=1; fi
}
index="$drive/ソ.html"
check "index page named ソ.html in UTF-8" test -f "$index"
check "page files beside it" test -f "$drive/000.html" -a -f "$drive/001.html"
check "no other names there" test "$(cd "$drive" && ls -1 | grep -c '\.html$')" -eq 3
# The top link names the index page by its code page 932 bytes: D:\ソ.html.
check "top link in code page 932" grep -qaF "$(printf '<A HREF = "D:\\\x83\x5c.html">')" "$drive/001.html"
check "CR LF line ends" test "$(tr -cd '\r' <"$index" | wc -c)" -eq "$(tr -cd '\n' <"$index" | wc -l)"
exit $status
