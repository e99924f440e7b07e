#!/usr/bin/env bash
# Installs what building and testing mov needs on Debian 12. Package installs need root:
# run as root, or have sudo.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config git
    clang libclang-rt-14-dev
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-charts-dev qt6-svg-dev
    libfmt-dev libcli11-dev nlohmann-json3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    ngspice tmux ncurses-term libncurses-dev
    fonts-dejavu-core fonts-dejavu-extra
    xvfb openbox xdotool x11-utils xclip
    poppler-utils shared-mime-info desktop-file-utils python3-minimal qt6-gtk-platformtheme
    util-linux mount acl passwd debootstrap
)
# Manual pages and icons; the MIME, AppStream and Debian package checks.
packages+=(
    scdoc librsvg2-bin
    xdg-utils libfile-mimeinfo-perl libglib2.0-bin appstream
    debhelper dpkg-dev lintian
)
# Shards on cluster engines: a one-node Slurm cluster, GNU parallel, the Kubernetes manifest's check.
packages+=(slurm-wlm munge parallel yamllint python3-yaml)

# Installed without their recommends: KiCad's would bring gigabytes of libraries.
lean_packages=(kicad)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done
lean_missing=()
for p in "${lean_packages[@]}"; do
    installed "$p" || lean_missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ] && [ ${#lean_missing[@]} -eq 0 ]; then
    echo "All build and test dependencies are installed."
    exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then
        SUDO=(sudo)
    else
        echo "install-deps: these packages are missing and installing them needs root: ${missing[*]} ${lean_missing[*]}" >&2
        exit 1
    fi
fi
echo "Installing: ${missing[*]} ${lean_missing[*]}"
"${SUDO[@]}" apt-get update -q
if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -q "${missing[@]}"
fi
if [ ${#lean_missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -q --no-install-recommends "${lean_missing[@]}"
fi
