#!/usr/bin/env bash
# Installs the build into a temporary prefix, puts the simulated reader beside
# the installed executable and starts it under a virtual X display, through a
# link elsewhere as the package's launcher on the PATH is, then presses
# "打开设备": the program must load the reader from its own installed directory.
# Also checks that the desktop launcher keeps the call log off unless asked,
# and that it scales the window on a HiDPI screen unless the session chose
# Qt's scaling itself.
#
#   install-test.sh BUILD_DIR SIMREADER [EMULATOR]
#
# In a cross build EMULATOR runs the installed program; the machine need not
# start a foreign program by itself.
set -euo pipefail
build=$1 simreader=$2 emulator=${3:-}
source "$(dirname "$0")/../support/press-open.sh"

for tool in xvfb-run xdotool xprop; do
    command -v "$tool" >/dev/null || {
        echo "$tool is needed (apt-get install xvfb xdotool x11-utils; scripts/test --quick installs all the tests need)"
        exit 1
    }
done
locale -a 2>/dev/null | grep -qix zh_CN.gb18030 || {
    echo "the locale zh_CN.GB18030 is not installed; generate it with: localedef -i zh_CN -f GB18030" \
        "zh_CN.GB18030 (scripts/test --quick installs all the tests need)"
    exit 1
}

# The scaling cases set their own; nothing of the caller's session may leak in.
unset QT_ENABLE_HIGHDPI_SCALING QT_AUTO_SCREEN_SCALE_FACTOR QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*"; exit 1; }
for file in bin/idcard-reader bin/idcard-reader-check bin/idcard-reader-desktop share/applications/idcard-reader.desktop \
    share/icons/hicolor/scalable/apps/idcard-reader.svg share/metainfo/io.idcardreader.idcard_reader.metainfo.xml; do
    [ -e "$prefix/$file" ] || fail "$file was not installed"
done
[ -d "$prefix/lib" ] || fail "lib/ was not installed"
[ ! -e "$prefix/bin/libTIRV_IDCard.so" ] || fail "the simulated reader was installed unasked"
grep -qx "Exec=$prefix/bin/idcard-reader-desktop" "$prefix/share/applications/idcard-reader.desktop" ||
    fail "the desktop entry does not start the installed launcher"
readelf -d "$prefix/bin/idcard-reader" | grep -q '(RPATH).*\[\$ORIGIN/../lib\]' ||
    fail "the installed executable lacks the RPATH \$ORIGIN/../lib"
readelf -d "$prefix/bin/idcard-reader-check" | grep -q '(RPATH).*\[\$ORIGIN/../lib\]' ||
    fail "the installed check command lacks the program's RPATH \$ORIGIN/../lib"
! readelf -d "$prefix/bin/idcard-reader" | grep -q RUNPATH ||
    fail "the installed executable has a RUNPATH, which would hide ../lib from the reader library"

# Under emulation the installed program becomes idcard-reader.bin beside a
# script of its name that runs it through the emulator, so that the launcher
# and the links below reach it as they reach the program itself.
if [ -n "$emulator" ]; then
    mv "$prefix/bin/idcard-reader" "$prefix/bin/idcard-reader.bin"
    printf '#!/bin/sh\nexec %q "$(dirname "$(readlink -f "$0")")/idcard-reader.bin" "$@"\n' \
        "$emulator" >"$prefix/bin/idcard-reader"
    chmod +x "$prefix/bin/idcard-reader"
fi

mkdir "$work/path"
ln -s "$prefix/bin/idcard-reader" "$work/path/idcard-reader"

# No reader library yet: the press writes the failure load line and nothing
# else, and the program goes on.
press_open "$work/path/idcard-reader" "$work/log"
grep -qxF "GetDllFuc GetDllFuc,lib.load false,filename= \"$prefix/bin/libTIRV_IDCard.so\"" "$work/log" ||
    { cat "$work/log"; fail "no failure load line without a reader library"; }
! grep -q 'OpenDevice' "$work/log" || { cat "$work/log"; fail "OpenDevice logged without a library"; }

cp "$simreader" "$prefix/bin/libTIRV_IDCard.so"
press_open "$work/path/idcard-reader" "$work/log"
expected="GetDllFuc GetDllFuc,lib.load true,filename= \"$prefix/bin/libTIRV_IDCard.so\""
grep -qxF "$expected" "$work/log" || { cat "$work/log"; fail "no load line for the installed reader"; }
grep -qxF 'OpenDevice ,port= -1 ,message= "设备打开成功" ,res= 0' "$work/log" ||
    { cat "$work/log"; fail "OpenDevice did not reach the installed reader"; }

press_open "$prefix/bin/idcard-reader-desktop" "$work/log" silent
! grep -q 'OpenDevice' "$work/log" || { cat "$work/log"; fail "the desktop launcher logged the call"; }

IDCARD_CALL_LOG=1 press_open "$prefix/bin/idcard-reader-desktop" "$work/log"
grep -qxF "$expected" "$work/log" || { cat "$work/log"; fail "IDCARD_CALL_LOG=1 did not turn the log on"; }

# IDCARD_LOCALE starts the program under that locale when it is installed: the
# simulated reader's message then comes, and is logged, in GB18030.
opened='OpenDevice ,port= -1 ,message= "设备打开成功" ,res= 0'
IDCARD_CALL_LOG=1 IDCARD_LOCALE=zh_CN.GB18030 press_open "$prefix/bin/idcard-reader-desktop" "$work/log"
iconv -f GB18030 -t UTF-8 "$work/log" | grep -qxF "$opened" && ! grep -qF "$opened" "$work/log" ||
    { cat "$work/log"; fail "IDCARD_LOCALE=zh_CN.GB18030 did not start the program under GB18030"; }
# A locale that is not installed is named, and the session's locale stays.
IDCARD_CALL_LOG=1 IDCARD_LOCALE=xx_XX.GB18030 press_open "$prefix/bin/idcard-reader-desktop" "$work/log"
grep -qF "IDCARD_LOCALE names the locale xx_XX.GB18030, which is not installed" "$work/log" &&
    grep -qxF "$opened" "$work/log" ||
    { cat "$work/log"; fail "a missing IDCARD_LOCALE was not named, or the session's locale lost"; }

# Starts a program with the given environment under a virtual display of the
# given dots per inch and prints its window's size in device pixels. The screen
# says its size, and the session's Xft.dpi resource its dots per inch, as a
# desktop session sets it: Qt on Debian 12 takes the scale from the first, on
# Debian 13 from the second. The server must not reset when xprop leaves.
window_size() {
    local program=$1 dpi=$2
    shift 2
    xvfb-run -a -s "-screen 0 2560x1600x24 -dpi $dpi -noreset" env "$@" DPI="$dpi" bash -euo pipefail -c '
        xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$DPI"
        "$1" 2>/dev/null &
        app=$!
        window=$(timeout 180 xdotool search --sync --onlyvisible --name "^MainWindow$" | head -n 1) ||
            { echo "no window appeared within 180 s" >&2; exit 1; }
        sleep 0.3
        xdotool getwindowgeometry "$window" | sed -n "s/^ *Geometry: //p"
        kill "$app"
        wait "$app" || true
    ' size "$program"
}

# program, screen dpi, the session's scaling variable, window size
while read -r program dpi session expected; do
    [ "$session" = - ] && session=IDCARD_NOTHING=
    size=$(window_size "$prefix/bin/$program" "$dpi" "$session") ||
        fail "$program at $dpi dpi with $session showed no window"
    [ "$size" = "$expected" ] ||
        fail "$program at $dpi dpi with $session: window of $size device pixels, not $expected"
done <<'CASES'
idcard-reader-desktop  96 -                              1058x700
idcard-reader-desktop 192 -                              2116x1400
idcard-reader-desktop 192 QT_ENABLE_HIGHDPI_SCALING=0    1058x700
idcard-reader-desktop 192 QT_AUTO_SCREEN_SCALE_FACTOR=0  1058x700
idcard-reader-desktop 192 QT_SCALE_FACTOR=1              1058x700
idcard-reader-desktop 192 QT_SCREEN_SCALE_FACTORS=1      1058x700
idcard-reader-desktop 192 QT_SCALE_FACTOR=3              3174x2100
idcard-reader          192 -                              1058x700
CASES
echo "installed program loads its reader, its launcher scales on HiDPI screens: ok"
