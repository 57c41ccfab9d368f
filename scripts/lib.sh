# Shared by the scripts in this folder; sourced, not run.

set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Packages the program needs to be built, and to show its Chinese texts.
build_packages=(g++ cmake make qtbase5-dev)
font_packages=(fonts-wqy-microhei)

# Whether a Debian package is installed: NAME for this machine's own
# architecture (or an architecture-independent package), NAME:ARCH for that
# one. With a second architecture added, an unqualified name would also match
# that architecture's package.
installed() {
    local pkg=$1
    if [[ $pkg == *:* ]]; then
        [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" = "install ok installed" ]
    else
        dpkg-query -W -f='${Architecture} ${Status}\n' "$pkg" 2>/dev/null |
            grep -qxE "($native_arch|all) install ok installed"
    fi
}

# Installs those of the given Debian packages that are missing, through sudo
# when not run as root.
install_missing() {
    local missing=() pkg
    for pkg in "$@"; do
        installed "$pkg" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "Installing ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# The Debian architecture to build for: IDCARD_ARCH, or this machine's own.
# Another one is cross-built with its toolchain file from cmake/, into build
# folders whose names end in -ARCH: arm64 on any other machine, and i386 on
# x86-64, which runs i386 programs natively.
native_arch=$(dpkg --print-architecture)
arch=${IDCARD_ARCH:-$native_arch}
cross_args=()
arch_suffix=
cross_packages=()
if [ "$arch" != "$native_arch" ]; then
    case $arch in
    arm64)
        cross_args=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-linux-gnu.cmake")
        cross_packages=(crossbuild-essential-arm64 qtbase5-dev:arm64 libc6:arm64)
        ;;
    i386)
        [ "$native_arch" = amd64 ] || {
            echo "IDCARD_ARCH=i386 is built on an x86-64 (amd64) machine, not on $native_arch" >&2
            exit 2
        }
        cross_args=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/i686-linux-gnu.cmake")
        cross_packages=(crossbuild-essential-i386 qtbase5-dev:i386 libc6:i386)
        ;;
    *)
        echo "IDCARD_ARCH=$arch: only arm64, and i386 on amd64, can be built here besides $native_arch" >&2
        exit 2
        ;;
    esac
    arch_suffix=-$arch
fi

# Runs a command as root, through sudo when not root already.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        echo "Run as root or install sudo to: $*" >&2
        exit 1
    fi
}

# Lets dpkg install packages of the architecture we build for.
add_architecture() {
    if [ "$arch" != "$native_arch" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        echo "Adding the $arch architecture to dpkg"
        as_root dpkg --add-architecture "$arch"
    fi
}

# qemu's user-mode emulator, which runs the arm64 tests. Under a qemu older
# than 8 Qt cannot start a child process; a release whose own qemu is that old
# has a newer one in its backports suite, which is then used for qemu alone.
qemu_major() {
    qemu-aarch64-static --version 2>/dev/null | sed -n 's/^qemu-aarch64 version \([0-9]*\).*/\1/p'
}
install_qemu() {
    [ "$(qemu_major)" -ge 8 ] 2>/dev/null && return 0
    install_missing qemu-user-static
    [ "$(qemu_major)" -ge 8 ] 2>/dev/null && return 0
    local codename mirror
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    # The release's own mirror, from either form of apt's sources.
    mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
        /etc/apt/sources.list.d/*.sources 2>/dev/null |
        grep -oE '^(deb|URIs:)[[:space:]]+https?://[^[:space:]]+/debian/?([[:space:]]|$)' |
        awk '{print $2; exit}' || true)
    echo "Installing qemu-user-static from $codename-backports"
    echo "deb ${mirror:-http://deb.debian.org/debian} $codename-backports main" |
        as_root tee /etc/apt/sources.list.d/idcard-reader-backports.list >/dev/null
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        -t "$codename-backports" qemu-user-static
}

# How many compile jobs a build runs at once: IDCARD_JOBS, or all cores.
jobs=${IDCARD_JOBS:-$(nproc)}
case $jobs in
'' | *[!0-9]* | 0)
    echo "IDCARD_JOBS must be a number of jobs greater than 0, not '$jobs'" >&2
    exit 2
    ;;
esac

# Configures the project in the given folder with the given build type.
configure() {
    local dir=$1 type=$2
    shift 2
    cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE="$type" "${cross_args[@]}" "$@"
}

# Configures and builds the project in the given folder with the given build type.
build() {
    configure "$@"
    cmake --build "$1" --parallel "$jobs"
}

# Says so and stops when there is no display to show a window on.
require_display() {
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        cat >&2 <<MSG
idcard-reader is a desktop program and needs a graphical display, but neither
DISPLAY nor WAYLAND_DISPLAY is set. Start it from a desktop session, or log in
with X forwarding (ssh -X), or give it a virtual display (package xvfb):
    xvfb-run -s '-screen 0 1280x800x24' $0
MSG
        exit 1
    fi
}
