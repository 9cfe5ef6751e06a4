# Toolchain for the Windows deliverables (64-bit, MinGW-w64 with the posix thread model).
#
#   Cross from Debian (g++-mingw-w64-x86-64-posix):
#     cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   Natively in an MSYS2 MINGW64 shell (mingw-w64-x86_64-gcc, -cmake, -gtest):
#     cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The runtime (libgcc, libstdc++, winpthread) is linked statically, so the DLLs and programs need
# nothing but Windows' own libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

if(CMAKE_HOST_WIN32)
  # MSYS2: the MINGW64 environment's own compilers, already posix-threaded.
  set(CMAKE_C_COMPILER gcc)
  set(CMAKE_CXX_COMPILER g++)
  set(CMAKE_RC_COMPILER windres)
  set(CARD_DLLTOOL dlltool CACHE FILEPATH "dlltool that makes import libraries from .def files")
else()
  set(CARD_MINGW_PREFIX x86_64-w64-mingw32)
  set(CMAKE_C_COMPILER ${CARD_MINGW_PREFIX}-gcc-posix)
  set(CMAKE_CXX_COMPILER ${CARD_MINGW_PREFIX}-g++-posix)
  set(CMAKE_RC_COMPILER ${CARD_MINGW_PREFIX}-windres)
  set(CARD_DLLTOOL ${CARD_MINGW_PREFIX}-dlltool CACHE FILEPATH
      "dlltool that makes import libraries from .def files")
  set(CMAKE_FIND_ROOT_PATH /usr/${CARD_MINGW_PREFIX})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endif()

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
