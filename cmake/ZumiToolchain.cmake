# How the compiler and the linker are run: ccache where it is installed, and
# the fastest linker at hand.

# ccache. A precompiled header is only cached when ccache may ignore the
# defines the header was built with and the time macros (no source uses
# __DATE__ or __TIME__); the sloppiness the user set stays on as well.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
  if(ZUMI_PCH)
    execute_process(COMMAND ${CCACHE_PROGRAM} --get-config sloppiness
      OUTPUT_VARIABLE _zumi_sloppiness OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE " " "" _zumi_sloppiness "${_zumi_sloppiness}")
    if(_zumi_sloppiness)
      string(PREPEND _zumi_sloppiness ",")
    endif()
    set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros${_zumi_sloppiness}
      "${CCACHE_PROGRAM}")
  endif()
endif()

# The linker. GNU ld spends seconds on each test program with its debug
# information; mold (scripts/install-deps installs it) takes a fraction of
# that, lld and gold less than ld. auto takes the first that links here.
if(ZUMI_LINKER STREQUAL "auto")
  include(CheckLinkerFlag)
  foreach(_zumi_ld mold lld gold)
    check_linker_flag(CXX "-fuse-ld=${_zumi_ld}" ZUMI_LINKER_${_zumi_ld}_WORKS)
    if(ZUMI_LINKER_${_zumi_ld}_WORKS)
      set(_zumi_linker ${_zumi_ld})
      break()
    endif()
  endforeach()
elseif(NOT ZUMI_LINKER STREQUAL "default")
  set(_zumi_linker ${ZUMI_LINKER})
endif()
if(_zumi_linker)
  message(STATUS "Linker: ${_zumi_linker}")
  add_link_options(-fuse-ld=${_zumi_linker})
else()
  message(STATUS "Linker: the compiler's default")
endif()
