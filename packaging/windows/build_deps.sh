#!/usr/bin/env bash
# Builds what KVRNS links for 64-bit Windows from Debian's own sources, static,
# into CACHE/deps-KEY, and prints that folder: hidapi (with our wine patch),
# SQLite, libmicrohttpd, prometheus-cpp's core and GoogleTest; nlohmann-json's
# and toml++'s headers are Debian's own, copied. The key names the sources'
# versions, the compiler and this folder's scripts and patches.
#   build_deps.sh CACHE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=$(realpath -m "$1")
triple=x86_64-w64-mingw32
packages=(hidapi sqlite3 libmicrohttpd prometheus-cpp)
"$here/sources.sh" "$cache" "${packages[@]}" >&2

versions=$(for p in "${packages[@]}"; do head -n1 "$cache/sources/$p/debian/changelog"; done)
gtest_version=$(dpkg-query -W -f '${Version}' googletest 2>/dev/null || echo none)
json_version=$(dpkg-query -W -f '${Version}' nlohmann-json3-dev)
toml_version=$(dpkg-query -W -f '${Version}' libtomlplusplus-dev)
key=$( { echo "$versions $gtest_version $json_version $toml_version"; ${triple}-g++-posix -dumpfullversion;
         cat "$here/build_deps.sh" "$here/mingw-w64-x86_64.cmake" "$here"/patches/*; } | sha256sum | cut -c1-12)
prefix=$cache/deps-$key
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi
rm -rf "$prefix"
work=$cache/deps-build-$key
rm -rf "$work" && mkdir -p "$work" "$prefix/include" "$prefix/lib/pkgconfig"
start=$(date +%s)
jobs=$(nproc)
cc="${triple}-gcc-posix"

pc_file() { # NAME VERSION CFLAGS LIBS
    cat > "$prefix/lib/pkgconfig/$1.pc" <<PC
prefix=$prefix
Name: $1
Description: $1 for Windows, built for KVRNS
Version: $2
Cflags: -I\${prefix}/include $3
Libs: -L\${prefix}/lib $4
PC
}

build_hidapi() {
    cp -a "$cache/sources/hidapi" "$work/hidapi"
    patch -d "$work/hidapi" -p1 --quiet < "$here/patches/hidapi-wine-optional-interface-property.patch"
    "$cc" -O2 -c "$work/hidapi/windows/hid.c" -I"$work/hidapi/hidapi" -o "$work/hid.o"
    ${triple}-ar rcs "$prefix/lib/libhidapi.a" "$work/hid.o"
    mkdir -p "$prefix/include/hidapi"
    cp "$work/hidapi/hidapi/hidapi.h" "$work/hidapi/windows/hidapi_winapi.h" "$prefix/include/hidapi/"
    pc_file hidapi "$(cat "$work/hidapi/VERSION")" "-I\${prefix}/include/hidapi" "-lhidapi"
}

build_sqlite() {
    cp -a "$cache/sources/sqlite3" "$work/sqlite3"
    # The amalgamation is generated on the host (it needs tclsh), then cross-compiled.
    (cd "$work/sqlite3" && ./configure --disable-tcl >/dev/null && make -j"$jobs" sqlite3.c >/dev/null)
    "$cc" -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_DQS=0 -DSQLITE_OMIT_LOAD_EXTENSION \
        -c "$work/sqlite3/sqlite3.c" -o "$work/sqlite3.o"
    ${triple}-ar rcs "$prefix/lib/libsqlite3.a" "$work/sqlite3.o"
    cp "$work/sqlite3/sqlite3.h" "$work/sqlite3/sqlite3ext.h" "$prefix/include/"
    pc_file sqlite3 "$(cat "$work/sqlite3/VERSION")" "" "-lsqlite3"
}

build_microhttpd() {
    cp -a "$cache/sources/libmicrohttpd" "$work/microhttpd"
    (cd "$work/microhttpd" && ./configure --host=$triple --prefix="$prefix" --enable-static --disable-shared \
        --disable-https --disable-doc --disable-examples --disable-curl --without-gnutls >/dev/null &&
     make -j"$jobs" -C src/microhttpd >/dev/null && make -C src/microhttpd install >/dev/null &&
     make -C src/include install >/dev/null && make install-pkgconfigDATA >/dev/null)
    # Its .pc file leaves out the Winsock library every user of it needs.
    sed -i 's/^Libs: \(.*\)$/Libs: \1 -lws2_32/' "$prefix/lib/pkgconfig/libmicrohttpd.pc"
}

cmake_build() { # SOURCE NAME ARGS...
    local source=$1 name=$2; shift 2
    cmake -S "$source" -B "$work/$name-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
    cmake --build "$work/$name-build" -j"$jobs" >/dev/null
    cmake --install "$work/$name-build" >/dev/null
}

build_header_only() {
    cp -r /usr/include/nlohmann "$prefix/include/"
    mkdir -p "$prefix/share/cmake"
    cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
    cp -r /usr/include/toml++ "$prefix/include/"
    # Debian's toml++ is a shared library; on Windows its headers alone serve.
    pc_file tomlplusplus "$toml_version" "-DTOML_HEADER_ONLY=1" ""
}

build_hidapi
build_sqlite
build_microhttpd
cmake_build "$cache/sources/prometheus-cpp" prometheus -DENABLE_PULL=OFF -DENABLE_PUSH=OFF -DENABLE_COMPRESSION=OFF \
    -DENABLE_TESTING=OFF -DUSE_THIRDPARTY_LIBRARIES=OFF -DGENERATE_PKGCONFIG=OFF
cmake_build /usr/src/googletest googletest -Dgtest_disable_pthreads=OFF
build_header_only
echo "built in $(( $(date +%s) - start )) s on $jobs cores" > "$prefix/.complete"
rm -rf "$work"
echo "build_deps.sh: Windows libraries in $prefix ($(cat "$prefix/.complete"))" >&2
echo "$prefix"
