# The Python binding layer: classes, proxies, views and the interpreter's node, shared
# by every module that binds types (in the shared core library, kestrum_python).
add_library(kestrum_python STATIC
  ${CMAKE_CURRENT_LIST_DIR}/python/CallErrors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/python/InterpreterLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/python/Local.cpp
  ${CMAKE_CURRENT_LIST_DIR}/python/Names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/python/CallGate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/python/PythonNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/python/Remote.cpp
  ${CMAKE_CURRENT_LIST_DIR}/python/StandardOutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/python/Views.cpp
)
# Linked into ostrel only: ostrelgui has no proxy layer.
target_link_libraries(kestrum_python PUBLIC pybind11::headers pybind11::pybind11 kestrum_core kestrum_remote)
set_target_properties(kestrum_python PROPERTIES POSITION_INDEPENDENT_CODE ON)
# pybind11 with default visibility, as the rest: a function of this layer whose signature
# names a pybind11 type must be exported from the shared core, and a registry an inline
# function of a header keeps must be one object in the process, whichever module uses it.
target_compile_definitions(kestrum_python PUBLIC PYBIND11_NAMESPACE=pybind11)

# The binder registry and the module entry: linked into each module on its own, and
# hidden there (kestrum/python/Binder.hpp), so that a module binds only its own units.
add_library(kestrum_module STATIC
  ${CMAKE_CURRENT_LIST_DIR}/python/Binder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/python/Module.cpp
)
# Its dependencies come from the shared core in a module, linked beside it in a test program.
target_link_libraries(kestrum_module PUBLIC $<COMPILE_ONLY:kestrum_python>)
set_target_properties(kestrum_module PROPERTIES POSITION_INDEPENDENT_CODE ON)
