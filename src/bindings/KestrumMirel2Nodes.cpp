// The graph nodes on the mirel2 event variants, and the remote rules of the dev kit's
// mother board, the daughter board, the model and the chip module (whose proxies bring
// the proxy classes of the model's two nodes).
#include "kestrum/python/BindingUnit.hpp"
#include "mirel2/BoundTypes.hpp"

#define MIREL2_BIND_LOCAL(TYPE) KESTRUM_BIND_LOCAL_TYPE(TYPE);
#define MIREL2_BIND_REMOTE(TYPE) KESTRUM_BIND_REMOTE_TYPE(TYPE);
#define MIREL2_BIND_BOTH(TYPE) KESTRUM_BIND_TYPE(TYPE);

MIREL2_NODE_TYPES(MIREL2_BIND_LOCAL, MIREL2_BIND_REMOTE, MIREL2_BIND_BOTH)
MIREL2_DEVICE_TYPES(MIREL2_BIND_LOCAL, MIREL2_BIND_REMOTE, MIREL2_BIND_BOTH)
MIREL2_KIT_TYPES(MIREL2_BIND_LOCAL, MIREL2_BIND_REMOTE, MIREL2_BIND_BOTH)
