# Headers stand alone: for every header in src/<module>/ a translation unit
# that includes just that header (twice: it must guard itself), compiled against only what the module's
# own target hands on (PUBLIC), so a header that leans on an earlier include
# or on a private dependency of its module fails the build.
#
# zumi_header_check(<module> <target>)
# Adds the OBJECT library zumi_<module>_headers, built with everything.
function(zumi_header_check module target)
  file(GLOB _headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${module}/*.h)
  set(_dir ${CMAKE_BINARY_DIR}/header-check/${module})
  set(_units)
  foreach(_h ${_headers})
    get_filename_component(_name ${_h} NAME_WE)
    set(_unit ${_dir}/${_name}.cpp)
    file(CONFIGURE OUTPUT ${_unit} CONTENT "#include \"${module}/${_name}.h\"\n#include \"${module}/${_name}.h\"\n")
    list(APPEND _units ${_unit})
  endforeach()
  add_library(zumi_${module}_headers OBJECT ${_units})
  set_target_properties(zumi_${module}_headers PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
  target_link_libraries(zumi_${module}_headers PRIVATE ${target})
endfunction()
