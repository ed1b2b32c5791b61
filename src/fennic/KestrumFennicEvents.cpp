// The fennic family's free functions, one line each. The encoder's registered name has no
// namespace: it lands in the root module. The types come with the family's list units.
#include "fennic/EventCodec.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_QUOTED_FREE_FUNCTION("fennic::event::decodeInputEvent", &fennic::event::Codec::decodeInputEvent, "word",
                                  "spike");
KESTRUM_BIND_QUOTED_FREE_FUNCTION("fennic::event::decodeOutputEvent", &fennic::event::Codec::decodeOutputEvent, "word");
KESTRUM_BIND_QUOTED_FREE_FUNCTION("fennicEncodeInputInterfaceEvent", &fennic::event::Codec::encodeInputInterfaceEvent,
                                  "event");

KESTRUM_SUBMODULE_DOC("fennic",
                      "The fennic chip family: its configuration records (configuration), its events (event), "
                      "validate_configuration, and its board, the dev kit (\"FennicDevKit\"). help() of a class, "
                      "dir() of a module and a record's to_json() show what it offers.");
KESTRUM_SUBMODULE_DOC("fennic::configuration",
                      "The records of a fennic chip's configuration: build one, set its members (or assign a dict), "
                      "check it with validate_configuration, and apply it with the model's apply_configuration; "
                      "to_json() and from_json(text) save and load it.");
KESTRUM_SUBMODULE_DOC("fennic::event",
                      "The events of the fennic chip: InputEvent kinds written to the chip, OutputEvent kinds it "
                      "sends, each a record.");
