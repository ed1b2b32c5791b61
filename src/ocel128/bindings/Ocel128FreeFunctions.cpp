// The ocel128 free functions. The types come with the family's list units.
#include "kestrum/python/BindingUnit.hpp"
#include "ocel128/Ocel128ConfigurationTypes.hpp"
#include "ocel128/Ocel128EventTypes.hpp"
#include "ocel128/Ocel128Functions.hpp"

// Passes one list entry on to the binding macro. The semicolon is part of the expansion, so the
// list below is invoked without one.
#define OCEL128_BIND(NAME, FUNCTION, ...) KESTRUM_BIND_QUOTED_FREE_FUNCTION(NAME, FUNCTION, __VA_ARGS__);

// The list macro is handed the name of another macro to apply to its entries, so a function is
// bound through the list, not by a line here.
OCEL128_FREE_FUNCTIONS(OCEL128_BIND)

KESTRUM_SUBMODULE_DOC("ocel128",
                      "The ocel128 sensor chip family: its configuration records (configuration), its events (event), "
                      "validate_configuration, and its board, the test board (\"Ocel128Testboard\"). help() of a "
                      "class, dir() of a module and a record's to_json() show what it offers.");
// These texts name functions and methods as plain strings, so the compiler does not notice when
// one of them is renamed.
KESTRUM_SUBMODULE_DOC("ocel128::configuration",
                      "The records of a ocel128 sensor chip's configuration: build one, set its members (or assign a "
                      "dict), check it with validate_configuration, and apply it with the model's "
                      "apply_configuration; to_json() and from_json(text) save and load it.");
KESTRUM_SUBMODULE_DOC("ocel128::event",
                      "The events of the ocel128 sensor chip: InputEvent kinds written to the chip, OutputEvent kinds "
                      "it sends, each a record.");
