// The mirel codec's free functions. The encoder's registered name has no namespace: it
// lands in the root module. The types come with the family's list units.
#include "kestrum/python/BindingUnit.hpp"
#include "mirel/EventCodec.hpp"

// The word alone does not say that it is a spike, so the caller passes that as the second
// argument. With it set, the Spike that comes back carries its timestamp, as mirel's Tag asks.
KESTRUM_BIND_QUOTED_FREE_FUNCTION("mirel::event::decodeInputEvent", &mirel::event::Codec::decodeInputEvent, "word",
                                  "spike");
// Output words need no such flag: the word is the only argument.
KESTRUM_BIND_QUOTED_FREE_FUNCTION("mirel::event::decodeOutputEvent", &mirel::event::Codec::decodeOutputEvent, "word");
KESTRUM_BIND_QUOTED_FREE_FUNCTION("mirelEncodeInputInterfaceEvent", &mirel::event::Codec::encodeInputInterfaceEvent,
                                  "event");

// Plain text that names functions bound elsewhere: renaming one of them means changing it here
// too.
KESTRUM_SUBMODULE_DOC("mirel",
                      "The mirel chip family: its configuration records (configuration), its events (event), "
                      "validate_configuration, and its board, the dev kit and the test board (opened by the device "
                      "server's own open_dev_kit and open_mirel_testboard). help() of a class, dir() of a module and "
                      "a record's to_json() show what it offers.");
// validate_configuration is registered one level up, in mirel, and not in this submodule.
KESTRUM_SUBMODULE_DOC("mirel::configuration",
                      "The records of a mirel chip's configuration: build one, set its members (or assign a dict), "
                      "check it with validate_configuration, and apply it with the model's apply_configuration; "
                      "to_json() and from_json(text) save and load it.");
// The two decoders are registered in this submodule, next to the records they return.
KESTRUM_SUBMODULE_DOC("mirel::event",
                      "The events of the mirel chip: InputEvent kinds written to the chip, OutputEvent kinds it "
                      "sends, each a record.");
