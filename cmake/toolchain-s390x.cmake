# IBM Z, big-endian: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-s390x.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(faxprint_triple s390x-linux-gnu)
set(faxprint_qemu s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
