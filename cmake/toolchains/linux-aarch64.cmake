# Cross build of the Linux aarch64 bundle with Debian's GCC cross compiler; the test programs run
# under user-mode emulation (qemu-aarch64 with the cross sysroot), so CTest runs them as it would
# natively.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(COMBVANE_AARCH64_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${COMBVANE_AARCH64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${COMBVANE_AARCH64_TRIPLE}-g++)
set(COMBVANE_AARCH64_SYSROOT /usr/${COMBVANE_AARCH64_TRIPLE})

set(CMAKE_FIND_ROOT_PATH ${COMBVANE_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L: the emulated programs find the aarch64 dynamic loader and libraries in the cross sysroot.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;${COMBVANE_AARCH64_SYSROOT})
