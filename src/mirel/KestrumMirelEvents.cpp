// The mirel codec's free functions. The encoder's registered name has no namespace: it
// lands in the root module. The types come with the family's list units.
#include "kestrum/python/BindingUnit.hpp"
#include "mirel/EventCodec.hpp"

KESTRUM_BIND_QUOTED_FREE_FUNCTION("mirel::event::decodeInputEvent", &mirel::event::Codec::decodeInputEvent);
KESTRUM_BIND_QUOTED_FREE_FUNCTION("mirel::event::decodeOutputEvent", &mirel::event::Codec::decodeOutputEvent);
KESTRUM_BIND_QUOTED_FREE_FUNCTION("mirelEncodeInputInterfaceEvent", &mirel::event::Codec::encodeInputInterfaceEvent);
