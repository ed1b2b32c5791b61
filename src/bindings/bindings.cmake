# The ostrel module and its binding units, one per type list (a larger family has
# several), over the shared core below. The units are an object library, linked whole
# into the module (their static initialisers file the binders, which a static archive
# would let the linker drop) and into the tests that check every listed type against
# the module. The registration units (the cameras', the families') are here for the
# same reason: nothing refers to their registrar objects.
add_library(ostrel_bindings OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/Kestrum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumUtil.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumCamera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumGraph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumTolvane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumFpgaModules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumDavis.cpp
  # A device server's program serves the graphs its clients wire cameras into.
  ${CMAKE_CURRENT_LIST_DIR}/KestrumServe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumFlasher.cpp
  # The system's lines of standard output through sys.stdout.
  ${CMAKE_CURRENT_LIST_DIR}/StandardOutput.cpp
)
# What the families bring (ostrel_add_family): their binding and registration units and
# libraries; and the other boards' registration units.
get_property(family_units GLOBAL PROPERTY OSTREL_FAMILY_UNITS)
get_property(family_libraries GLOBAL PROPERTY OSTREL_FAMILY_LIBRARIES)
get_property(registration_units GLOBAL PROPERTY OSTREL_REGISTRATION_UNITS)
target_sources(ostrel_bindings PRIVATE ${family_units} ${registration_units})
# Compiled against the core's headers, linked beside it; default visibility, as the core's,
# so that the registries a header defines are the core's.
target_link_libraries(ostrel_bindings PUBLIC $<COMPILE_ONLY:ostrel_core>)
set_target_properties(ostrel_bindings PROPERTIES POSITION_INDEPENDENT_CODE ON JOB_POOL_COMPILE binding_units)
if(OSTREL_EMULATION)
  # The private submodule ostrel._emulation.
  target_sources(ostrel_bindings PRIVATE ${CMAKE_CURRENT_LIST_DIR}/KestrumEmulation.cpp)
endif()
# The core's binding units are compiled as two: each alone cost mostly the binding headers
# and the templates they all instantiate. A family's units are its own (ostrel_add_family).
# The hook of the system's standard output goes with them: alone, its unit cost the binding
# headers for a few lines.
set(core_binding_units Kestrum KestrumUtil KestrumDevice KestrumCamera KestrumDavis KestrumFlasher StandardOutput)
list(TRANSFORM core_binding_units PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
list(TRANSFORM core_binding_units APPEND .cpp)
set_source_files_properties(${core_binding_units} PROPERTIES UNITY_GROUP core_values)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/KestrumGraph.cpp ${CMAKE_CURRENT_LIST_DIR}/KestrumTolvane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumFpgaModules.cpp ${CMAKE_CURRENT_LIST_DIR}/KestrumServe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumEmulation.cpp PROPERTIES UNITY_GROUP core_nodes)
set_target_properties(ostrel_bindings PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
# The common code of every module: all the static libraries the binding units link, as
# one shared library (libostrel_core.so, in the modules' library folder). Process-wide
# registries (USB back end, device and proxy-rule registries, live handles, the binding
# layer) exist once however many modules a process loads: the test build's fixture
# module is one more module over the same core. It exports everything (default
# visibility), so what a header defines once (inline and template statics) is one object
# in the process as well.
function(ostrel_static_closure out)
  set(seen)
  set(pending ${ARGN})
  while(pending)
    list(POP_FRONT pending item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    get_target_property(imported ${item} IMPORTED)
    if(imported)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(direct ${item} LINK_LIBRARIES)
    get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
    foreach(list IN ITEMS direct interface)
      if(${list})
        list(APPEND pending ${${list}})
      endif()
    endforeach()
  endwhile()
  set(static)
  foreach(item IN LISTS seen)
    get_target_property(type ${item} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND static ${item})
    endif()
  endforeach()
  set(${out} ${static} PARENT_SCOPE)
endfunction()

set(core_libraries kestrum_python kestrum_remote ostrel_util ostrel_device ostrel_graph ostrel_camera
  ostrel_tolvane ostrel_fpga_modules ostrel_cameras ostrel_flasher ${family_libraries})
if(OSTREL_EMULATION)
  list(APPEND core_libraries ostrel_emulation)
endif()
ostrel_static_closure(core_static ${core_libraries})
# A test program that checks the binding units links the same libraries statically.
set_property(GLOBAL PROPERTY OSTREL_CORE_LIBRARIES ${core_libraries})
add_library(ostrel_core SHARED ${CMAKE_CURRENT_LIST_DIR}/Core.cpp)
target_link_libraries(ostrel_core
  PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${core_static}>"
  INTERFACE "$<COMPILE_ONLY:${core_libraries}>")
set_target_properties(ostrel_core PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${OSTREL_MODULE_DIR}/${OSTREL_LIBRARY_FOLDER}
  BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
install(TARGETS ostrel_core LIBRARY DESTINATION ${OSTREL_LIBRARY_FOLDER})

pybind11_add_module(ostrel MODULE ${CMAKE_CURRENT_LIST_DIR}/OstrelModule.cpp)
target_link_libraries(ostrel PRIVATE ostrel_core ostrel_bindings kestrum_module)
target_compile_definitions(ostrel PRIVATE
  OSTREL_PYTHON_VERSION="${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}")
set_target_properties(ostrel PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${OSTREL_MODULE_DIR}
  BUILD_RPATH "$ORIGIN/${OSTREL_LIBRARY_FOLDER}" INSTALL_RPATH "$ORIGIN/${OSTREL_LIBRARY_FOLDER}"
  JOB_POOL_COMPILE binding_units)
install(TARGETS ostrel LIBRARY DESTINATION .)
