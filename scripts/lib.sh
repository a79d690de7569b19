# Shared by scripts/run and scripts/test: installs what the build needs, once.
# shellcheck shell=bash

dbtree_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages: each one is checked first, so a second run installs nothing.
# The disk-image container libraries and the tools that make test
# containers, and libcrypto for the extraction manifest's hashes; libblkid
# and the tools that make the file systems and compressed files it and the
# tests tell apart (Debian 12 has no hfsprogs); the last line is for the
# tests of what is installed: the Debian package and its dependencies, the
# manual, the completions.
dbtree_packages=(cmake g++ ninja-build pkg-config libgtest-dev libgmock-dev libncurses-dev
                 nlohmann-json3-dev dosfstools mtools sleuthkit tmux
                 libvhdi-dev libvmdk-dev libqcow-dev libewf-dev libbfio-dev qemu-utils ewf-tools libssl-dev
                 libblkid-dev exfatprogs ntfs-3g e2fsprogs xorriso cryptsetup-bin btrfs-progs xfsprogs
                 gzip xz-utils zstd bzip2 zip p7zip-full
                 dpkg-dev file man-db groff-base zsh bash-completion fdisk)

dbtree_install() {
    local missing=() pkg
    for pkg in "${dbtree_packages[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "dbtree: missing packages; install them with:" >&2
        echo "  sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "dbtree: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null
    apt-get install -y -qq "${missing[@]}" >/dev/null
}

# dbtree_build DIR BUILD_TYPE [CMAKE ARGS...]: configure with Ninja and build
dbtree_build() {
    local dir=$1 type=$2
    shift 2
    cmake -S "$dbtree_root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}
