# Toolchain file: builds qv for 64-bit ARM Linux on an x86-64 Debian machine,
# with Debian's cross compiler (crossbuild-essential-arm64) and the arm64
# libraries that cmake/arm64-sysroot.sh unpacked into QV_ARM64_SYSROOT.
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The C library and libstdc++ come with the cross compiler; only the libraries
# qv links (yaml-cpp, RE2, Vectorscan, c-ares, zlib) come from the sysroot.
if(NOT QV_ARM64_SYSROOT)
  set(QV_ARM64_SYSROOT ${CMAKE_BINARY_DIR}/sysroot)
endif()
# CMake's own compiler checks configure projects elsewhere: hand the path on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QV_ARM64_SYSROOT)
if(NOT EXISTS ${QV_ARM64_SYSROOT}/complete)
  message(FATAL_ERROR "No arm64 libraries in ${QV_ARM64_SYSROOT}: run cmake/arm64-sysroot.sh ${QV_ARM64_SYSROOT}")
endif()
# The cross compiler also searches the host's /usr/include last, where the
# x86-64 packages' headers are: the sysroot's must come first.
set(CMAKE_CXX_FLAGS_INIT "-isystem ${QV_ARM64_SYSROOT}/usr/include")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-L${QV_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu")

set(CMAKE_FIND_ROOT_PATH ${QV_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Runs what this builds, where Debian's qemu-user-static is installed: by its
# full path, since tests run qv with a PATH of their own.
find_program(QV_QEMU_AARCH64 qemu-aarch64-static)
if(QV_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QV_QEMU_AARCH64})
endif()
