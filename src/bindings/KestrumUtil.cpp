// Pairs and arrays of the configuration records.
#include "kestrum/python/BindingUnit.hpp"
#include "util/UtilTypes.hpp"

// The bound types are whatever UTIL_TYPES lists; a type is added there, and here only if its
// submodule needs a text.
KESTRUM_BIND_TYPES(UTIL_TYPES);

KESTRUM_SUBMODULE_DOC("util",
                      "Value types shared by the chip families (util.tensor).");
KESTRUM_SUBMODULE_DOC("util::tensor",
                      "N-dimensional arrays of a chip configuration (weights, biases, neuron states): dimensions, "
                      "offsets and values, read and set as nested lists.");
