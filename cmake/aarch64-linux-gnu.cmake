# Builds for 64-bit ARM (arm64) on a Debian machine of another architecture,
# with crossbuild-essential-arm64 and the arm64 Qt development packages
# installed beside the machine's own (multiarch): the machine's moc, uic and
# rcc serve the build. CTest runs the arm64 tests under qemu's user-mode
# emulation when qemu-aarch64-static is installed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# The Debian architecture of the packages.
set(IDCARD_DEB_ARCHITECTURE arm64)

find_program(IDCARD_QEMU NAMES qemu-aarch64-static qemu-aarch64)
if(IDCARD_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${IDCARD_QEMU})
endif()
