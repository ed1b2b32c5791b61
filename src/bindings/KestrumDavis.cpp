// The iniVation cameras: reached only as proxies of a device server's store.
#include "boards/inivation/InivationCameras.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_REMOTE_TYPE(camera::inivation::Davis);
KESTRUM_BIND_REMOTE_TYPE(camera::inivation::DvXplorer);
