// The ocel128 test board joins the device controller's board types: listed by its
// discoverer, opened as the board, served from the store. Compiled into the module,
// where nothing else refers to the registrar objects.
#include "deviceserver/DeviceRegistrars.hpp"
#include "ocel128/Ocel128Testboard.hpp"
#include "ocel128/Ocel128TestboardTypes.hpp" // the codecs of what the board's store helper passes

OSTREL_REGISTER_BOARD(ocel128Testboard, ocel128Testboard::OCEL128_TEST_BOARD_NAME,
                      ocel128Testboard::Ocel128TestboardDiscoverer, ocel128Testboard::Ocel128Testboard);
