# Builds for 32-bit x86 (i386) on an x86-64 Debian machine, for the vendor
# libraries that come for i386 only, with crossbuild-essential-i386 and the
# i386 Qt development packages installed beside the machine's own (multiarch):
# the machine's moc, uic and rcc serve the build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# The Debian architecture of the packages.
set(IDCARD_DEB_ARCHITECTURE i386)

# An x86-64 kernel runs i386 programs itself, and CTest runs the tests as they
# are. A kernel without its 32-bit support (started with ia32_emulation=off,
# as some virtual machines are) cannot: there the tests run under qemu's
# user-mode emulation, as the arm64 ones do. The i386 dynamic loader, run as a
# program, tells which.
execute_process(COMMAND /lib/ld-linux.so.2 --version
                RESULT_VARIABLE idcard_i386_status OUTPUT_QUIET ERROR_QUIET)
if(NOT idcard_i386_status STREQUAL "0")
    find_program(IDCARD_QEMU NAMES qemu-i386-static qemu-i386)
    if(IDCARD_QEMU)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${IDCARD_QEMU})
    endif()
endif()
