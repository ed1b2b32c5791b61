// The core's own types.
#include "kestrum/node/KestrumTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"

// The types come from the KESTRUM_TYPES list, so a type added there needs no line of its own here.
KESTRUM_BIND_TYPES(KESTRUM_TYPES);

KESTRUM_SUBMODULE_DOC("kestrum",
                      "The handles that cross between processes: BoxedPtr (a node's input, valid in the process that "
                      "made it) and StoreRef (where an object is held in a node's store).");
