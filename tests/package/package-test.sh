#!/usr/bin/env bash
# Checks the Debian packages that scripts/package made: their files, fields,
# desktop entries, metainfo, manual page and lintian; how their binaries are
# hardened; that no order of installing, upgrading, removing and purging them
# ever changes a vendor library put into /opt/idcard-reader/bin; and the
# command on the PATH and the demonstration as installed.
#
#   package-test.sh BUILD_DIR [OTHER_BUILD_DIR]
#
# BUILD_DIR is the folder scripts/package built in. Packages of another
# architecture than this machine's (a cross build) are checked alike, but for
# starting what they install where this machine cannot run them. Given the
# folder of the packages for the other architecture of an x86-64 machine
# (amd64 beside i386), it also crossgrades from those to these and back.
set -euo pipefail
source "$(dirname "$0")/../support/press-open.sh"
build=$(realpath "$1")
other_build=${2:+$(realpath "$2")}
main=$(ls "$build"/idcard-reader_*.deb)
sim=$(ls "$build"/idcard-reader-simreader_*.deb)
deb_arch=$(dpkg-deb --field "$main" Architecture)
# i386 programs run on an x86-64 machine whose kernel has its 32-bit support
# on; the i386 dynamic loader, run as a program, tells.
if [ "$deb_arch" = "$(dpkg --print-architecture)" ] ||
    { [ "$deb_arch" = i386 ] && /lib/ld-linux.so.2 --version >/dev/null 2>&1; }; then
    runs_here=yes
else
    runs_here=no
fi
case $deb_arch in
arm64)
    cc=aarch64-linux-gnu-gcc cfi_flag=-mbranch-protection=standard
    cfi_note='AArch64 feature: BTI, PAC' cfi_line='Branch Protection'
    ;;
i386)
    cc=i686-linux-gnu-gcc cfi_flag=-fcf-protection
    cfi_note='x86 feature: IBT, SHSTK' cfi_line='Control flow integrity'
    ;;
*)
    cc=gcc cfi_flag=-fcf-protection
    cfi_note='x86 feature: IBT, SHSTK' cfi_line='Control flow integrity'
    ;;
esac
export PATH=$PATH:/usr/sbin:/sbin
# The runs below start the program on a virtual X display of their own.
unset QT_QPA_PLATFORM

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { "$@" >/dev/null || fail "$*"; }
# Whether the output of a command holds a match of the extended pattern. The
# output is read whole before it is searched: grep -q stops at its first match,
# and under pipefail the writer's SIGPIPE would count as no match.
output_has() {
    local pattern=$1 output
    shift
    output=$("$@") || { fail "$* failed"; return 1; }
    grep -qE -- "$pattern" <<<"$output"
}
section() { printf '\n-- %s\n' "$*"; }
finish() {
    if [ $failures -gt 0 ]; then
        echo
        echo "The end of dpkg's log:"
        tail -n 30 "$work/dpkg.log" 2>/dev/null || true
        echo "$failures package checks failed"
        exit 1
    fi
    echo
    echo "packages ($deb_arch): all checks passed"
    exit 0
}

contents() { dpkg-deb --contents "$1" | awk '{print $6}' | sed 's|^\./|/|'; }

section "files and fields"
for file in /opt/idcard-reader/bin/idcard-reader /opt/idcard-reader/bin/idcard-reader-desktop \
    /opt/idcard-reader/bin/idcard-reader-check /usr/bin/idcard-reader-check \
    /usr/share/man/man1/idcard-reader-check.1.gz \
    /opt/idcard-reader/lib/ /usr/bin/idcard-reader /usr/share/applications/idcard-reader.desktop \
    /usr/share/icons/hicolor/scalable/apps/idcard-reader.svg \
    /usr/share/metainfo/io.idcardreader.idcard_reader.metainfo.xml \
    /usr/share/doc/idcard-reader/copyright /usr/share/man/man1/idcard-reader.1.gz; do
    check grep -qxF "$file" <(contents "$main")
done
for file in /opt/idcard-reader/demo/bin/idcard-reader /opt/idcard-reader/demo/bin/idcard-reader-desktop \
    /opt/idcard-reader/demo/bin/libTIRV_IDCard.so /usr/share/applications/idcard-reader-demo.desktop \
    /usr/share/doc/idcard-reader-simreader/copyright; do
    check grep -qxF "$file" <(contents "$sim")
done
# The vendor's directory holds nothing of ours but the program, its launcher and
# the check command.
for deb in "$main" "$sim"; do
    extra=$(contents "$deb" | grep '^/opt/idcard-reader/bin/.' |
        grep -vxF -e /opt/idcard-reader/bin/idcard-reader -e /opt/idcard-reader/bin/idcard-reader-desktop \
            -e /opt/idcard-reader/bin/idcard-reader-check || true)
    [ -z "$extra" ] || fail "$(basename "$deb") puts into the vendor's directory: $extra"
done
check test -z "$(contents "$main" | grep libTIRV_IDCard)"
check grep -q 'libqt5widgets5' <(dpkg-deb --field "$main" Depends)
check grep -qF 'fonts-wqy-microhei' <(dpkg-deb --field "$main" Recommends)
check grep -qF 'idcard-reader (= ' <(dpkg-deb --field "$sim" Depends)
check test "$(dpkg-deb --field "$sim" Architecture)" = "$deb_arch"
for deb in "$main" "$sim"; do
    [ -z "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'inst|rm$')" ] ||
        fail "$(basename "$deb") has maintainer scripts"
done

unpacked=$work/unpacked
dpkg-deb --extract "$main" "$unpacked"
dpkg-deb --extract "$sim" "$unpacked"
check desktop-file-validate "$unpacked/usr/share/applications/idcard-reader.desktop"
check desktop-file-validate "$unpacked/usr/share/applications/idcard-reader-demo.desktop"
check grep -qx 'Name=ID Card Reader (demo)' "$unpacked/usr/share/applications/idcard-reader-demo.desktop"
check grep -qx 'Exec=/opt/idcard-reader/demo/bin/idcard-reader-desktop' \
    "$unpacked/usr/share/applications/idcard-reader-demo.desktop"
check appstreamcli validate --no-net \
    "$unpacked/usr/share/metainfo/io.idcardreader.idcard_reader.metainfo.xml"

section "manual page in the C locale and in UTF-8"
page=$unpacked/usr/share/man/man1/idcard-reader.1.gz
c_page=$(LC_ALL=C MANWIDTH=80 man -l "$page" 2>"$work/man.err")
[ ! -s "$work/man.err" ] || fail "the manual page gives warnings in the C locale: $(cat "$work/man.err")"
for meaning in "Open device opens" "Read card reads" "Close device closes" "ethnic group" "validity end"; do
    grep -qF "$meaning" <<<"$(tr -s ' \n' ' ' <<<"$c_page")" || fail "the C-locale page lacks \"$meaning\""
done
! grep -qE '""|\(\)' <<<"$c_page" || fail "the C-locale page shows empty quotes where Chinese was"
utf8_page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
for text in 打开设备 读证 关闭设备 有效结束日期; do
    grep -qF "“$text”" <<<"$utf8_page" || fail "the UTF-8 page lacks “$text”"
done
# Chinese is drawn twice as wide, which would stretch a justified line
# around it; every gap of the text is one blank, or two after a sentence.
for manual in idcard-reader idcard-reader-check; do
    stretched=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$unpacked/usr/share/man/man1/$manual.1.gz" 2>/dev/null |
        sed -e '1d;$d' -e 's/^ *//' | grep -E '[^.!?:; ]  |   ' || true)
    [ -z "$stretched" ] || fail "the UTF-8 page of $manual has stretched lines: $stretched"
done

section "lintian --pedantic --display-info"
# Every tag is either gone or overridden with its reason written beside it.
# Its status says whether it could check the packages at all, and whether a tag
# of any kind was left without an override.
lintian_status=0
lintian --pedantic --display-info --fail-on error,warning,info,pedantic --tag-display-limit 0 \
    "$main" "$sim" >"$build/lintian.txt" 2>&1 || lintian_status=$?
cat "$build/lintian.txt"
[ $lintian_status -eq 0 ] || fail "lintian ended with status $lintian_status"
! grep -qE '^[EWIPX]: ' "$build/lintian.txt" || fail "lintian reports tags left without a reason"
for override in "$unpacked"/usr/share/lintian/overrides/*; do
    # Each override follows a comment that gives its reason.
    awk '!/^#/ && NF && prev !~ /^#/ { bad = 1 } { prev = $0 } END { exit bad }' "$override" ||
        fail "an override in $(basename "$override") has no reason written above it"
done

section "hardening"
elves=()
while IFS= read -r file; do
    if output_has '^ELF' file -b "$file"; then elves+=("$file"); fi
done < <(find "$unpacked/opt" -type f)
[ ${#elves[@]} -eq 4 ] || fail "expected 4 binaries in the packages, found ${#elves[@]}"
# The linker marks a binary with control-flow protection only when all of its
# parts carry the property, the start files linked into every binary included.
# On x86-64 those of Debian 12 and 13 carry none (on arm64, Debian 13's do):
# there the check asks for the property on every object of ours instead.
crt_cet=yes
for crt in crti.o crtn.o Scrt1.o crtbeginS.o crtendS.o; do
    output_has "$cfi_note" readelf -n "$($cc -print-file-name="$crt")" || crt_cet=no
done
for elf in "${elves[@]}"; do
    name=${elf#"$unpacked"}
    report=$(hardening-check "$elf" || true)
    expect() { grep -qF "$1" <<<"$report" || fail "$name: not \"$1\""; }
    if output_has 'Type:.*DYN' readelf -h "$elf" && output_has INTERP readelf -l "$elf"; then
        expect "Position Independent Executable: yes"
    fi
    expect "Stack protected: yes"
    expect "Read-only relocations: yes"
    expect "Immediate binding: yes"
    # A binary whose every fortifiable call has sizes known at compile time
    # (the program's fixed stack buffers) calls the plain functions, which
    # hardening-check counts as unprotected; the build flags are checked below.
    grep -qE 'Fortify Source functions: (yes|no, only unprotected|unknown, no protectable)' <<<"$report" ||
        fail "$name: fortify: $(grep Fortify <<<"$report")"
    if [ $crt_cet = yes ]; then
        output_has "$cfi_note" readelf -n "$elf" || fail "$name carries no $cfi_note"
        # Older hardening-check knows no line for arm64's branch protection.
        ! grep -qF "$cfi_line:" <<<"$report" || expect "$cfi_line: yes"
    fi
    ! output_has '\.comment|\] \.note ' readelf -S --wide "$elf" || fail "$name keeps a .comment or .note section"
    ! output_has '\] \.symtab ' readelf -S --wide "$elf" || fail "$name is not stripped"
done
# Every object of ours is compiled with the flags, and carries control-flow
# protection and stack-clash probes where they apply.
mapfile -t objects < <(find "$build/reader" "$build/app" "$build/check" "$build/simreader" -name '*.o')
[ ${#objects[@]} -gt 0 ] || fail "no objects found in $build"
for flags in "$build"/{reader,app,check,simreader}/CMakeFiles/*/flags.make; do
    for flag in -fstack-protector-strong -fstack-clash-protection -D_FORTIFY_SOURCE=2 -Wformat \
        -Werror=format-security; do
        grep -qF -- "$flag" "$flags" || fail "${flags#"$build"/} lacks $flag"
    done
    grep -qF -- "$cfi_flag" "$flags" || fail "${flags#"$build"/} lacks $cfi_flag"
done
for object in "${objects[@]}"; do
    output_has "$cfi_note" readelf -n "$object" ||
        fail "${object#"$build"/} carries no control-flow protection property"
done
# The read-card command's 64 KiB stack frame is entered page by page (the probe
# looked for is x86-64's).
if [ "$deb_arch" = amd64 ]; then
    disassembly=$(objdump -d --no-show-raw-insn "$unpacked/opt/idcard-reader/bin/idcard-reader")
    probes=$(grep -A1 'sub *\$0x1000,%rsp' <<<"$disassembly" || true)
    grep -qE 'orq *\$0x0,\(%rsp\)' <<<"$probes" ||
        fail "the program has no stack-clash probe for its large frame"
fi

section "the vendor's library through every install, upgrade, removal and purge"
# Each order runs in a dpkg database and root of its own; a made-up vendor
# library stands in /opt/idcard-reader/bin, and its checksum must never change.
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(fakeroot)
# The same main package under a later version, for the upgrade.
mkdir "$work/next"
dpkg-deb --raw-extract "$main" "$work/next/tree"
sed -i 's/^Version: .*/&+next1/' "$work/next/tree/DEBIAN/control"
"${as_root[@]}" dpkg-deb --build --root-owner-group "$work/next/tree" "$work/next/main-next.deb" >/dev/null

vendor=/opt/idcard-reader/bin/libTIRV_IDCard.so
vendor_sum=
new_root() {
    root=$work/root-$1
    mkdir -p "$root"/var/lib/dpkg/{info,updates,triggers}
    : >"$root/var/lib/dpkg/status"
    : >"$root/var/lib/dpkg/available"
}
pkg() {
    "${as_root[@]}" dpkg --root="$root" --force-depends --force-not-root --force-architecture "$@" \
        >>"$work/dpkg.log" 2>&1
}
put_vendor() {
    mkdir -p "$root/opt/idcard-reader/bin"
    head -c 4096 /dev/urandom >"$root$vendor"
    vendor_sum=$(sha256sum <"$root$vendor")
}
vendor_kept() {
    [ -f "$root$vendor" ] && [ "$(sha256sum <"$root$vendor")" = "$vendor_sum" ] ||
        fail "$order: the vendor's library changed or went after: $*"
}

order="vendor first"
new_root vendor-first
put_vendor
pkg -i "$main"; vendor_kept "installing idcard-reader"
pkg -i "$sim"; vendor_kept "installing idcard-reader-simreader"
pkg -r idcard-reader-simreader; vendor_kept "removing idcard-reader-simreader"
pkg -P idcard-reader-simreader; vendor_kept "purging idcard-reader-simreader"
pkg -r idcard-reader; vendor_kept "removing idcard-reader"
pkg -P idcard-reader; vendor_kept "purging idcard-reader"

order="simulated reader first"
new_root sim-first
pkg -i "$main" "$sim"
check test -f "$root/opt/idcard-reader/demo/bin/libTIRV_IDCard.so"
put_vendor
pkg -i "$sim"; vendor_kept "reinstalling idcard-reader-simreader"
pkg -P idcard-reader-simreader; vendor_kept "purging idcard-reader-simreader"
check test ! -e "$root/opt/idcard-reader/demo"

order="both removed"
new_root both-removed
pkg -i "$main" "$sim"
put_vendor
pkg -r idcard-reader-simreader idcard-reader; vendor_kept "removing both"
pkg -P idcard-reader-simreader idcard-reader; vendor_kept "purging both"
check test -z "$(find "$root/opt" -type f ! -path "$root$vendor")"

order="main package upgraded"
new_root upgrade
pkg -i "$main" "$sim"
put_vendor
pkg -i --force-depends-version "$work/next/main-next.deb"; vendor_kept "upgrading idcard-reader"
pkg -i "$main"; vendor_kept "downgrading idcard-reader"
check test -f "$root/opt/idcard-reader/bin/idcard-reader"

if [ -n "$other_build" ]; then
    # The package of the other architecture replaces this one, as apt does when
    # a vendor's library needs it, and is replaced again.
    other_main=$(ls "$other_build"/idcard-reader_*.deb)
    other_sim=$(ls "$other_build"/idcard-reader-simreader_*.deb)
    other_arch=$(dpkg-deb --field "$other_main" Architecture)
    installed_as() {
        local arch=$1 status
        status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Package}:${Architecture} ${Status}\n')
        [ "$status" = "idcard-reader:$arch install ok installed
idcard-reader-simreader:$arch install ok installed" ] || fail "$order: dpkg has, after $2: $status"
        dpkg-deb --fsys-tarfile "$([ "$arch" = "$deb_arch" ] && echo "$main" || echo "$other_main")" |
            tar -xO ./opt/idcard-reader/bin/idcard-reader | cmp -s - "$root/opt/idcard-reader/bin/idcard-reader" ||
            fail "$order: the program is not the $arch package's after $2"
    }
    order="crossgraded from $other_arch to $deb_arch and back"
    new_root crossgrade
    pkg -i "$other_main" "$other_sim"
    put_vendor
    pkg -i "$main" "$sim"; vendor_kept "crossgrading to $deb_arch"
    installed_as "$deb_arch" "crossgrading to $deb_arch"
    pkg -i "$other_main" "$other_sim"; vendor_kept "crossgrading back to $other_arch"
    installed_as "$other_arch" "crossgrading back to $other_arch"
fi

if [ $runs_here = no ]; then
    vendor_kept "all orders"
    finish
fi

section "the installed command on the PATH and the demonstration"
export LC_ALL=C.UTF-8
new_root run
pkg -i "$main" "$sim"
put_vendor
# The subshell takes the shell's own note of the abort.
(
    env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/idcard-reader" >/dev/null 2>"$work/nodisplay.err"
    exit $?
) 2>/dev/null && fail "without a display the program did not fail"
head -n 1 "$work/nodisplay.err" | grep -qF 'idcard-reader: no display' ||
    fail "no hint before Qt's message: $(head -n 3 "$work/nodisplay.err")"
grep -qF 'could not connect to display' "$work/nodisplay.err" || fail "Qt's own message went missing"
grep -q 'Reinstall' "$work/nodisplay.err" && ! grep -qF 'Reinstalling does not help' "$work/nodisplay.err" &&
    fail "the hint does not answer Qt's advice to reinstall"

press_open "$root/usr/bin/idcard-reader" "$work/run.err"
grep -q 'no display' "$work/run.err" && fail "the hint was given with a display"
grep -qxF "GetDllFuc GetDllFuc,lib.load false,filename= \"$root$vendor\"" "$work/run.err" ||
    fail "the command on the PATH did not try the vendor's library: $(cat "$work/run.err")"
press_open "$root/opt/idcard-reader/demo/bin/idcard-reader" "$work/run.err"
grep -qxF 'OpenDevice ,port= -1 ,message= "设备打开成功" ,res= 0' "$work/run.err" ||
    fail "the demonstration did not open its simulated reader: $(cat "$work/run.err")"
# The check command on the PATH, a link to the installed one: the made-up
# vendor file is no library, the demonstration's reader keeps every rule.
check="$root/opt/idcard-reader/bin/idcard-reader-check"
[ "$(readlink "$root/usr/bin/idcard-reader-check")" = /opt/idcard-reader/bin/idcard-reader-check ] ||
    fail "/usr/bin/idcard-reader-check does not link to the installed check command"
"$check" >"$work/check.out" 2>&1 && fail "the check passed a file of random bytes"
grep -qF "failure  the file is no ELF shared object" "$work/check.out" ||
    fail "the check did not name the vendor file's fault: $(cat "$work/check.out")"
"$check" --read "$root/opt/idcard-reader/demo/bin/libTIRV_IDCard.so" \
    >"$work/check.out" 2>&1 || fail "the check failed the simulated reader: $(cat "$work/check.out")"
vendor_kept "running the program, the demonstration and the check"

finish
