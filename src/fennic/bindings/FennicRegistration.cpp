// The fennic dev kit joins the device controller's board types: every 0x04B4:0x5BC1
// board listed by its discoverer, opened as the dev kit, served from the store.
// Compiled into the module, where nothing else refers to the registrar objects.
#include "deviceserver/DeviceRegistrars.hpp"
#include "fennic/FennicDevKit.hpp"
#include "fennic/FennicKitTypes.hpp" // the codecs of what the board's store helper passes

OSTREL_REGISTER_BOARD(fennic, fennicDevKit::FENNIC_BOARD_NAME, fennicDevKit::FennicDiscoverer,
                      fennicDevKit::FennicDevKit);
