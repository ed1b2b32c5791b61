// The corvex2 free functions (the SADC lookup), and the parameter type, which has no
// key of its own: its class is made when the parameter's class needs it.
#include "corvex2/Corvex2Parameter.hpp"
#include "corvex2/SadcLookup.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_QUOTED_FREE_FUNCTION("corvex2::getSadcDescription", &corvex2::getSadcDescription);
KESTRUM_BIND_QUOTED_FREE_FUNCTION("corvex2::sadcLookupAerAddressNccf", &corvex2::sadcLookupAerAddressNccf);
KESTRUM_BIND_QUOTED_FREE_FUNCTION("corvex2::sadcLookupAerAddress", &corvex2::sadcLookupAerAddress);
KESTRUM_BIND_NEEDED_TYPE(corvex2::ParameterType);
