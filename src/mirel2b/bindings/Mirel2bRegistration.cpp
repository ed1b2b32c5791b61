// The mirel2b test board joins the device controller's board types: listed by its
// discoverer, opened as the board itself, served from the store. Compiled into the
// module, where nothing else refers to the registrar objects.
#include "deviceserver/DeviceRegistrars.hpp"
#include "mirel2b/Mirel2bBoardTypes.hpp" // the codecs of what the board's store helper passes
#include "mirel2b/Mirel2bTestboard.hpp"

OSTREL_REGISTER_BOARD(mirel2b, mirel2bTestboard::MIREL2B_TESTBOARD_NAME, mirel2bTestboard::Mirel2bTestboardDiscoverer,
                      mirel2bTestboard::Mirel2bTestboard);
