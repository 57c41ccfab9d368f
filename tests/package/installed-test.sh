#!/usr/bin/env bash
# Installs the given idcard-reader packages with apt on this machine, as an
# integrator does, and starts what they installed under a virtual X display:
# the command on the PATH without a reader library, then with the
# demonstration. It changes the machine, so it is meant for a throw-away root,
# such as the check that a package built on one Debian release installs and
# runs on another; the test command does not run it. Run as root.
#
#   installed-test.sh PACKAGE.deb...
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "run as root, on a machine you may change" >&2; exit 2; }
[ $# -gt 0 ] || { echo "usage: $0 PACKAGE.deb..." >&2; exit 2; }
debs=()
for deb in "$@"; do debs+=("$(realpath "$deb")"); done
source "$(dirname "$0")/../support/press-open.sh"

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends xvfb xauth xdotool >/dev/null
apt-get install -y --no-install-recommends "${debs[@]}"
. /etc/os-release
echo "Installed on $PRETTY_NAME:"
dpkg-query -W -f='  ${Package} ${Version} ${Architecture}\n' 'idcard-reader*'

export LC_ALL=C.UTF-8
unset QT_QPA_PLATFORM
log=$(mktemp)
trap 'rm -f "$log"' EXIT
fail() { echo "FAIL: $*"; cat "$log"; exit 1; }

press_open /usr/bin/idcard-reader "$log"
grep -qxF 'GetDllFuc GetDllFuc,lib.load false,filename= "/opt/idcard-reader/bin/libTIRV_IDCard.so"' "$log" ||
    fail "the installed program did not look for the vendor's library in its own directory"
echo "idcard-reader starts and looks for /opt/idcard-reader/bin/libTIRV_IDCard.so: ok"

if [ -x /opt/idcard-reader/demo/bin/idcard-reader ]; then
    idcard-reader-check --read /opt/idcard-reader/demo/bin/libTIRV_IDCard.so >"$log" ||
        fail "idcard-reader-check failed the simulated reader"
    echo "idcard-reader-check passes the simulated reader: ok"
    press_open /opt/idcard-reader/demo/bin/idcard-reader "$log"
    grep -qxF 'OpenDevice ,port= -1 ,message= "设备打开成功" ,res= 0' "$log" ||
        fail "the demonstration did not open its simulated reader"
    echo "the demonstration opens its simulated reader: ok"
fi
