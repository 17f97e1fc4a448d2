# Shared by the toolchain files: Debian's cross compiler for the target
# triple, the target's C library from its cross folder, and qemu-user to run
# the target's programs (the unit tests, the tools) on this machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${faxprint_triple}-gcc)  # GoogleTest's project enables C
set(CMAKE_CXX_COMPILER ${faxprint_triple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${faxprint_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${faxprint_qemu} -L /usr/${faxprint_triple})
