#!/usr/bin/env bash
# Fetches Debian's own source packages into CACHE/sources/NAME, through a
# private apt list kept in CACHE/apt: the machine's own lists are never touched.
#   sources.sh CACHE NAME...
set -euo pipefail
cache=$(realpath -m "$1"); shift
apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$cache/sources"

mirror() {
    # The same mirror the machine's own lists use, so a closed network that
    # reaches it reaches this too.
    local uri
    uri=$(grep -hsE '^(URIs:|deb )' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null |
          grep -v security | head -n1 | sed -E 's/^URIs:[[:space:]]*//; s/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?//; s/[[:space:]].*//')
    echo "${uri:-http://deb.debian.org/debian}"
}

apt_private() {
    apt-get -o APT::Sandbox::User=root -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null \
            -o Dir::State::Lists="$apt_dir/lists" "$@"
}

if [ ! -s "$apt_dir/sources.list" ] || [ -z "$(ls "$apt_dir/lists" 2>/dev/null | grep -v partial)" ]; then
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(mirror) bookworm main" > "$apt_dir/sources.list"
    apt_private -qq update
fi

for name in "$@"; do
    [ -d "$cache/sources/$name" ] && continue
    work=$cache/sources/.$name.download
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && apt_private -qq source --download-only "$name" >/dev/null)
    dsc=$(ls "$work"/*.dsc | head -n1)
    dpkg-source --no-check -x "$dsc" "$work/tree" >/dev/null
    mv "$work/tree" "$cache/sources/$name"
    rm -rf "$work"
    echo "sources.sh: $name from $(basename "$dsc")"
done
