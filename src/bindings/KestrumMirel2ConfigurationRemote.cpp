// Remote rules of the mirel2 configuration records: proxies of records held by another node.
#include "kestrum/python/BindingUnit.hpp"
#include "mirel2/BoundTypes.hpp"

#define MIREL2_BIND_REMOTE(TYPE) KESTRUM_BIND_REMOTE_TYPE(TYPE);
#define MIREL2_SKIP(TYPE)

MIREL2_CONFIGURATION_TYPES(MIREL2_SKIP, MIREL2_BIND_REMOTE, MIREL2_BIND_REMOTE)
