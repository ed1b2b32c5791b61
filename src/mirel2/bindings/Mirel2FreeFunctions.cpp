// The mirel2 free functions: the codec's, the validation and the translation of a whole
// configuration into write events. The types come with the family's list units.
#include "kestrum/python/BindingUnit.hpp"
#include "mirel2/Mirel2ConfigurationTypes.hpp"
#include "mirel2/Mirel2EventTypes.hpp"
#include "mirel2/Mirel2Functions.hpp"

#define MIREL2_BIND_QUOTED(NAME, FUNCTION, ...) KESTRUM_BIND_QUOTED_FREE_FUNCTION(NAME, FUNCTION, __VA_ARGS__);
#define MIREL2_BIND_BARE(NAME, FUNCTION, ...) KESTRUM_BIND_FREE_FUNCTION(NAME, FUNCTION, __VA_ARGS__);

MIREL2_FREE_FUNCTIONS(MIREL2_BIND_QUOTED, MIREL2_BIND_BARE)

KESTRUM_SUBMODULE_DOC("mirel2",
                      "The mirel2 chip family: its configuration records (configuration), its events (event), "
                      "validate_configuration, and its board, the dev kit (open it through the device controller as "
                      "\"Mirel2DevKit\"). help() of a class, dir() of a module and a record's to_json() show what it "
                      "offers.");
KESTRUM_SUBMODULE_DOC("mirel2::configuration",
                      "The records of a mirel2 chip's configuration: build one, set its members (or assign a dict), "
                      "check it with validate_configuration, and apply it with the model's apply_configuration; "
                      "to_json() and from_json(text) save and load it.");
KESTRUM_SUBMODULE_DOC("mirel2::event",
                      "The events of the mirel2 chip: InputEvent kinds written to the chip, OutputEvent kinds it "
                      "sends, each a record.");
