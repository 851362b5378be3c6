# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which std::thread needs with GCC 12).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KVRNS_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KVRNS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KVRNS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KVRNS_MINGW_TRIPLE}-windres)

# Libraries, headers and packages come only from the cross prefixes (mingw's
# own and those given in CMAKE_PREFIX_PATH), never from the host's.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${KVRNS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The host's .pc files describe Linux libraries; the cross prefix has its own.
set(ENV{PKG_CONFIG_LIBDIR} "")
set(ENV{PKG_CONFIG_PATH} "")

# Tests and tools built here run under wine, with mingw's runtime DLLs and
# those in KVRNS_WINE_DLL_DIRS (Qt's, for the dashboard) on its path.
find_program(KVRNS_WINE NAMES wine)
if(KVRNS_WINE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                  OUTPUT_VARIABLE KVRNS_MINGW_STDCXX OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                  OUTPUT_VARIABLE KVRNS_MINGW_PTHREAD OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(KVRNS_MINGW_STDCXX_DIR "${KVRNS_MINGW_STDCXX}" DIRECTORY)
  get_filename_component(KVRNS_MINGW_PTHREAD_DIR "${KVRNS_MINGW_PTHREAD}" DIRECTORY)
  set(CMAKE_CROSSCOMPILING_EMULATOR bash ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh
      "${KVRNS_MINGW_STDCXX_DIR}:${KVRNS_MINGW_PTHREAD_DIR}:${KVRNS_WINE_DLL_DIRS}")
endif()
