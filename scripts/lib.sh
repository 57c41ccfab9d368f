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
    local pkg=$1 native
    native=$(dpkg --print-architecture)
    if [[ $pkg == *:* ]]; then
        [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" = "install ok installed" ]
    else
        dpkg-query -W -f='${Architecture} ${Status}\n' "$pkg" 2>/dev/null |
            grep -qxE "($native|all) install ok installed"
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

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "These Debian packages are missing: ${missing[*]}" >&2
            echo "Install them as root (apt-get install ${missing[*]}) or install sudo." >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    echo "Installing ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# How many compile jobs a build runs at once: IDCARD_JOBS, or all cores.
jobs=${IDCARD_JOBS:-$(nproc)}
case $jobs in
'' | *[!0-9]* | 0)
    echo "IDCARD_JOBS must be a number of jobs greater than 0, not '$jobs'" >&2
    exit 2
    ;;
esac

# Configures and builds the project in the given folder with the given build type.
build() {
    local dir=$1 type=$2
    shift 2
    cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE="$type" "$@"
    cmake --build "$dir" --parallel "$jobs"
}

# Says so and stops when there is no display to show a window on.
require_display() {
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        cat >&2 <<MSG
idcard-reader is a desktop program and needs a graphical display, but neither
DISPLAY nor WAYLAND_DISPLAY is set. Start it from a desktop session, or log in
with X forwarding (ssh -X), or give it a virtual display:
    xvfb-run -s '-screen 0 1280x800x24' $0
MSG
        exit 1
    fi
}
