#!/usr/bin/env bash
# Builds Qt's qtbase for 64-bit Windows from Debian's own source, with only what
# the dashboard and its tests use, into CACHE/qt-KEY; prints that folder.
# The key names the Qt version, the mingw compiler and this file's configure
# line, so a machine builds it once and rebuilds only when one of them changes.
#   build_qt.sh CACHE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=$(realpath -m "$1")
"$here/sources.sh" "$cache" qt6-base >&2

src=$cache/sources/qt6-base
version=$(sed -n 's/^qt6-base (\([0-9.]*\).*/\1/p' "$src/debian/changelog" | head -n1)
host_version=$(dpkg-query -W -f '${Version}' qt6-base-dev | sed 's/+.*//')
if [ "$version" != "$host_version" ]; then
    echo "build_qt.sh: Debian's host Qt is $host_version, the source $version: they must match" >&2
    exit 1
fi

configure_line=(
    -G Ninja
    -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64-x86_64.cmake"
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=ON
    -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_pkg_config=OFF
    # No dynamic OpenGL: the skin is drawn with the raster engine.
    -DINPUT_opengl=no
    # Debian's source leaves out the Wintab headers pen tablets need.
    -DFEATURE_tabletevent=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_freetype=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_jpeg=OFF
    -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF
    -DFEATURE_printsupport=OFF -DFEATURE_xml=OFF -DFEATURE_jpeg=OFF -DFEATURE_vulkan=OFF
    -DFEATURE_openssl=OFF -DFEATURE_opengl=OFF
    -DFEATURE_concurrent=ON -DFEATURE_testlib=ON -DFEATURE_network=ON -DFEATURE_widgets=ON
)
compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)
key=$( { echo "$version $compiler"; printf '%s\n' "${configure_line[@]}"; } | sha256sum | cut -c1-12)
prefix=$cache/qt-$version-$key
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

build=$cache/qt-build-$key
mkdir -p "$build"
start=$(date +%s)
PKG_CONFIG_LIBDIR=/nonexistent cmake -S "$src" -B "$build" "${configure_line[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" >&2
cmake --build "$build" -j"$(nproc)" >&2
cmake --install "$build" >&2
echo "built in $(( $(date +%s) - start )) s on $(nproc) cores" > "$prefix/.complete"
rm -rf "$build"
echo "build_qt.sh: Qt $version for Windows in $prefix ($(cat "$prefix/.complete"))" >&2
echo "$prefix"
