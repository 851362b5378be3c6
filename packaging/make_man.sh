#!/bin/sh
# One man page from its markdown: the version put in, go-md2man's troff,
# and the NAME line as "name \- summary" with the name's own hyphens
# escaped, the form whatis and lintian read.
#   make_man.sh SOURCE.md OUTPUT VERSION GO_MD2MAN
set -eu
sed "s/@PROJECT_VERSION@/$3/" "$1" | "$4" | awk '
    /^\.SH / { inName = ($0 == ".SH NAME") }
    inName && !/^\./ && !done && index($0, " - ") {
        at = index($0, " - ")
        name = substr($0, 1, at - 1)
        gsub(/-/, "\\-", name)
        $0 = name " \\- " substr($0, at + 3)
        done = 1
    }
    { print }' > "$2.tmp"
mv "$2.tmp" "$2"
