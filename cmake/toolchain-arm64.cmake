# 64-bit ARM, little-endian: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(faxprint_triple aarch64-linux-gnu)
set(faxprint_qemu aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
