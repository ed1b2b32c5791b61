// The iniVation cameras: reached only as proxies of a device server's store.
#include "boards/inivation/InivationTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPES(INIVATION_TYPES);
