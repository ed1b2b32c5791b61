# The mirel design, shared by the mirel and fennic families: event records stamped into
# a family's namespace and the codec of their words, as templates over a family's traits.
add_library(mireldesign INTERFACE)
target_link_libraries(mireldesign INTERFACE
  kestrum_core
  ostrel_util
)
