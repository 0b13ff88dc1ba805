# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX threads flavour, which has
# the OpenMP runtime): g++-mingw-w64-x86-64-posix and binutils-mingw-w64-x86-64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESSARIN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSARIN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSARIN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSARIN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TESSARIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The module and the stand-in host carry their runtimes (libstdc++, libgcc, winpthread,
# libgomp) inside, so nothing has to sit beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
# FindOpenMP would otherwise pick the runtime's import library (libgomp.dll.a).
file(GLOB TESSARIN_MINGW_GOMP /usr/lib/gcc/${TESSARIN_MINGW_PREFIX}/*-posix/libgomp.a)
if(TESSARIN_MINGW_GOMP)
  list(GET TESSARIN_MINGW_GOMP 0 TESSARIN_MINGW_GOMP)
  set(OpenMP_gomp_LIBRARY ${TESSARIN_MINGW_GOMP} CACHE FILEPATH "static OpenMP runtime")
endif()

# 64-bit Windows only guarantees 16-byte stack alignment and GCC does not realign the stack
# for AVX values it spills there, so aligned vector moves to the stack could fault in the
# AVX2 and AVX-512 kernels: have the assembler emit unaligned moves, which cost nothing on
# aligned data.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
