// The graph nodes on the mirel2 event variants, and the remote rules of the model, the
// chip module and the dev kit's boards (whose proxies bring the proxy classes of the
// model's two nodes).
#include "kestrum/python/BindingUnit.hpp"
#include "mirel2/Mirel2KitTypes.hpp"
#include "mirel2/Mirel2NodeTypes.hpp"

KESTRUM_BIND_TYPES(MIREL2_NODE_TYPES);
KESTRUM_BIND_TYPES(MIREL2_DEVICE_TYPES);
KESTRUM_BIND_TYPES(MIREL2_KIT_TYPES);
