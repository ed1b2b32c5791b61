// The mirel2b free functions. The types come with the family's list units.
#include "kestrum/python/BindingUnit.hpp"
#include "mirel2b/Mirel2bFunctions.hpp"

// The variadic tail hands any further arguments of an entry straight on to the binding macro. The
// expansion ends in its own semicolon, which is why the use of the list below has none.
#define MIREL2B_BIND(NAME, FUNCTION, ...) KESTRUM_BIND_QUOTED_FREE_FUNCTION(NAME, FUNCTION, __VA_ARGS__);

// The list macro receives MIREL2B_BIND by name and applies it to its entries, so what gets bound
// is decided by the list and not here.
MIREL2B_FREE_FUNCTIONS(MIREL2B_BIND)

KESTRUM_SUBMODULE_DOC("mirel2b",
                      "The mirel2b chip family: its configuration records (configuration), its events (event), "
                      "validate_configuration, and its board, the test board (\"Mirel2bTestboard\"). help() of a "
                      "class, dir() of a module and a record's to_json() show what it offers.");
KESTRUM_SUBMODULE_DOC("mirel2b::configuration",
                      "The records of a mirel2b chip's configuration: build one, set its members (or assign a dict), "
                      "check it with validate_configuration, and apply it with the model's apply_configuration; "
                      "to_json() and from_json(text) save and load it.");
KESTRUM_SUBMODULE_DOC("mirel2b::event",
                      "The events of the mirel2b chip: InputEvent kinds written to the chip, OutputEvent kinds it "
                      "sends, each a record.");
