// The corvex2 free functions (the SADC lookup), and the parameter type, which has no
// key of its own: its class is made when the parameter's class needs it.
#include "corvex2/Corvex2Parameter.hpp"
#include "corvex2/SadcLookup.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_QUOTED_FREE_FUNCTION("corvex2::getSadcDescription", &corvex2::getSadcDescription, "channel");
KESTRUM_BIND_QUOTED_FREE_FUNCTION("corvex2::sadcLookupAerAddressNccf", &corvex2::sadcLookupAerAddressNccf, "name",
                                  "group", "generator");
KESTRUM_BIND_QUOTED_FREE_FUNCTION("corvex2::sadcLookupAerAddress", &corvex2::sadcLookupAerAddress, "name", "core");
KESTRUM_BIND_NEEDED_TYPE(corvex2::ParameterType);

KESTRUM_SUBMODULE_DOC("corvex2",
                      "The corvex2 chip family: the configuration records of its chips, cores, neurons, synapses and "
                      "parameters, its enumerations, and the SADC channel lookups. Its dev board and stack are opened "
                      "by the device server's own open_corvex2_dev_board and open_corvex2_stack. help() of a class "
                      "and a record's to_json() show what it offers.");
