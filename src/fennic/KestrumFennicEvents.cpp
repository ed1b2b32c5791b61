// The fennic family's free functions, one line each. The encoder's registered name has no
// namespace: it lands in the root module. The types come with the family's list units.
#include "fennic/EventCodec.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_QUOTED_FREE_FUNCTION("fennic::event::decodeInputEvent", &fennic::event::Codec::decodeInputEvent);
KESTRUM_BIND_QUOTED_FREE_FUNCTION("fennic::event::decodeOutputEvent", &fennic::event::Codec::decodeOutputEvent);
KESTRUM_BIND_QUOTED_FREE_FUNCTION("fennicEncodeInputInterfaceEvent", &fennic::event::Codec::encodeInputInterfaceEvent);
