# The layers of the core as build targets.
#
# Every source says which module a header belongs to ("link/RCXComm.h"). The
# folder src/ is on no target's include path: each module has its own include
# root in the build tree, holding a single link named after the module that
# points at src/<module>. A target sees the roots of the modules it links and
# nothing else, so an include of a module that is not in its list fails to
# compile ("No such file or directory").
set(ZUMI_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)

# zumi_include_root(<module> <target> <PUBLIC|PRIVATE|INTERFACE>)
# Puts the include root of src/<module> on <target>.
function(zumi_include_root module target scope)
  set(_root ${ZUMI_INCLUDE_ROOTS}/${module})
  if(NOT IS_SYMLINK ${_root}/${module})
    file(MAKE_DIRECTORY ${_root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${module} ${_root}/${module} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${_root})
endfunction()

# zumi_module(<name> [PUBLIC <modules or libraries>...] [PRIVATE <...>...])
# The OBJECT library zumi_<name> from every src/<name>/*.cpp. A bare module
# name in the lists stands for its target (common -> zumi_common). PUBLIC is
# for what the module's headers include, PRIVATE for what only its sources do.
function(zumi_module name)
  cmake_parse_arguments(PARSE_ARGV 1 _m "" "" "PUBLIC;PRIVATE")
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  add_library(zumi_${name} OBJECT ${_sources})
  zumi_include_root(${name} zumi_${name} PUBLIC)
  foreach(_scope PUBLIC PRIVATE)
    foreach(_dep ${_m_${_scope}})
      if(_dep MATCHES "^(common|model|platform|link|input)$")
        set(_dep zumi_${_dep})
      endif()
      target_link_libraries(zumi_${name} ${_scope} ${_dep})
    endforeach()
  endforeach()
endfunction()
