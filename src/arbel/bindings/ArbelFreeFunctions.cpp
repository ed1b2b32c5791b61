// The arbel free functions. The types come with the family's list units.
#include "arbel/ArbelConfigurationTypes.hpp"
#include "arbel/ArbelEventTypes.hpp"
#include "arbel/ArbelFunctions.hpp"
#include "kestrum/python/BindingUnit.hpp"

// Turns one list entry into one binding statement. The trailing semicolon belongs to the macro, so
// the list's use below needs none.
#define ARBEL_BIND(NAME, FUNCTION, ...) KESTRUM_BIND_QUOTED_FREE_FUNCTION(NAME, FUNCTION, __VA_ARGS__);

// Runs the function list through ARBEL_BIND. A function reaches Python by having an entry in that
// list, not by an edit here, and the types in its signature rely on the two type headers included
// above.
ARBEL_FREE_FUNCTIONS(ARBEL_BIND)

KESTRUM_SUBMODULE_DOC("arbel",
                      "The arbel chip family: its configuration records (configuration), its events (event), "
                      "validate_configuration, and its board, the dev kit (\"ArbelDevKit\"). help() of a class, dir() "
                      "of a module and a record's to_json() show what it offers.");
KESTRUM_SUBMODULE_DOC("arbel::configuration",
                      "The records of a arbel chip's configuration: build one, set its members (or assign a dict), "
                      "check it with validate_configuration, and apply it with the model's apply_configuration; "
                      "to_json() and from_json(text) save and load it.");
KESTRUM_SUBMODULE_DOC("arbel::event",
                      "The events of the arbel chip: InputEvent kinds written to the chip, OutputEvent kinds it "
                      "sends, each a record.");
