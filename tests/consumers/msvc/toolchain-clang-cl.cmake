# Builds as Visual Studio does, for 32-bit Windows: clang-cl and lld-link
# with the MSVC target. No MSVC runtime or SDK is installed, so the host
# links only the import libraries it is given.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT PARVELLO_MSVC_TARGET)
    set(CMAKE_SYSTEM_PROCESSOR X86)
    set(PARVELLO_MSVC_TARGET i686-pc-windows-msvc)
endif()
set(CMAKE_C_COMPILER clang-cl-14)
set(CMAKE_C_COMPILER_TARGET ${PARVELLO_MSVC_TARGET})
set(CMAKE_LINKER lld-link-14)
set(CMAKE_AR llvm-lib-14)
set(CMAKE_MT llvm-mt-14)
set(CMAKE_RC_COMPILER llvm-rc-14)
# Without an SDK CMake cannot link its test program: it compiles its
# checks only, which still tells it the pointer size.
set(CMAKE_C_COMPILER_WORKS ON)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "No SDK libraries: the host names its own")
