# Cross-build for 32-bit Windows with Debian's mingw-w64. The -posix
# compilers have C++ threads; -static keeps the runtime DLLs out of the
# programs. DEVADO_WIN_PREFIX names a folder of cross-built packages
# (GoogleTest) searched besides the mingw root.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(triple i686-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DEVADO_WIN_PREFIX)
if(DEVADO_WIN_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${DEVADO_WIN_PREFIX})
endif()
# Programs run on the build machine; libraries, headers and packages must be
# the cross-built ones, never the Linux ones under /usr.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
