#!/bin/sh
# arm64-sysroot.sh DIR: Debian's arm64 development packages of the libraries qv
# links, fetched with apt-get download and unpacked into DIR (headers in
# DIR/usr/include, static archives in DIR/usr/lib/aarch64-linux-gnu) for
# cmake/aarch64-linux-gnu.cmake. Nothing is installed: the amd64 and arm64 -dev
# packages of a library cannot be installed side by side. apt must know the
# arm64 architecture (dpkg --add-architecture arm64 && apt-get update).
# The static archives need nothing beyond these five and the C and C++
# libraries of the cross toolchain; the JSON library is headers only, the same
# for every architecture.
set -eu
[ $# = 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
packages="libyaml-cpp-dev:arm64 libre2-dev:arm64 libvectorscan-dev:arm64 libc-ares-dev:arm64 zlib1g-dev:arm64 nlohmann-json3-dev"
mkdir -p "$1"
dir=$(cd "$1" && pwd)
rm -rf "$dir/usr" "$dir/debs" "$dir/complete"
mkdir "$dir/debs"
# apt-get drops to its own user for downloads where it can; root's own build
# directory need not be readable by that user.
# shellcheck disable=SC2086 # $packages is a list
(cd "$dir/debs" && apt-get download -q -o APT::Sandbox::User=root $packages)
for deb in "$dir"/debs/*.deb; do
  dpkg -x "$deb" "$dir"
done
: > "$dir/complete"
