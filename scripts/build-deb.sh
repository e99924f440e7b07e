#!/usr/bin/env bash
# Builds the Debian package mov_<version>-<revision>_<arch>.deb and the source package (.dsc,
# the upstream tarball and the packaging) from a copy of the tree, and checks both with
# lintian. The package build runs no tests; scripts/test.sh runs them.
# Usage: scripts/build-deb.sh [OUTPUT-FOLDER]     (default: dist/)
# JOBS=N limits the parallel build (default: every core).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$here/dist}" && cd "${1:-$here/dist}" && pwd)
cd "$here"

version=$(sed -n 's/^project(mov VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package_version=$(dpkg-parsechangelog -S Version)
if [ "${package_version%-*}" != "$version" ]; then
    echo "build-deb: debian/changelog is at $package_version, CMakeLists.txt at $version;" \
         "add a changelog entry (dch -v $version-1)" >&2
    exit 1
fi

# dpkg-buildpackage builds inside the source folder and writes beside it: work on a copy,
# so build/ and the folder above the tree stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/mov-$version
mkdir "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$src"
else
    tar --exclude='./build*' --exclude=./dist --exclude=./.git -cf - . | tar -xf - -C "$src"
fi

scripts/orig-tarball.sh "$src" "$work/mov_$version.orig.tar.gz"
(
    cd "$src"
    DEB_BUILD_OPTIONS="nocheck parallel=${JOBS:-$(nproc)}" dpkg-buildpackage -us -uc
)

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=mov_${package_version}_${arch}.deb
changes=mov_${package_version}_${arch}.changes
# The .changes names the source package as well, so both are checked.
lintian --fail-on error,warning --info --display-info "$work/$changes"
cp "$work/$deb" "$work/mov_${package_version}.dsc" "$work/mov_$version.orig.tar.gz" \
    "$work/mov_${package_version}.debian.tar.xz" "$out/"
echo "build-deb: $out/$deb"
echo "build-deb: source package $out/mov_${package_version}.dsc"
