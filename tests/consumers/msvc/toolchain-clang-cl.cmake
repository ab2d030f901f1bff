# Builds as Visual Studio does, for 32-bit Windows: clang-cl and lld-link
# with the MSVC target. No MSVC runtime or SDK is installed, so the host
# links only the import libraries it is given.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT PARVELLO_MSVC_TARGET)
    set(CMAKE_SYSTEM_PROCESSOR X86)
    set(PARVELLO_MSVC_TARGET i686-pc-windows-msvc)
endif()
# Debian's LLVM tools, named with the version the project builds with.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../../../cmake/llvm-version PARVELLO_LLVM_VERSION LIMIT_COUNT 1)
set(CMAKE_C_COMPILER clang-cl-${PARVELLO_LLVM_VERSION})
set(CMAKE_C_COMPILER_TARGET ${PARVELLO_MSVC_TARGET})
set(CMAKE_LINKER lld-link-${PARVELLO_LLVM_VERSION})
set(CMAKE_AR llvm-lib-${PARVELLO_LLVM_VERSION})
set(CMAKE_MT llvm-mt-${PARVELLO_LLVM_VERSION})
set(CMAKE_RC_COMPILER llvm-rc-${PARVELLO_LLVM_VERSION})
# Without an SDK CMake cannot link its test program: it compiles its
# checks only, which still tells it the pointer size.
set(CMAKE_C_COMPILER_WORKS ON)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "No SDK libraries: the host names its own")
