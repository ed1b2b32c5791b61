# Client side of remote objects: proxies, RPC futures, content requests. Linked into
# ostrel and the tests, never into ostrelgui.
add_library(kestrum_remote STATIC
  ${CMAKE_CURRENT_LIST_DIR}/remote/Deadlines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote/Element.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote/Member.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote/StoreContent.cpp
)
target_link_libraries(kestrum_remote PUBLIC kestrum_core)
set_target_properties(kestrum_remote PROPERTIES POSITION_INDEPENDENT_CODE ON)
