// The mirel2 dev kit joins the device controller's board types: listed by its
// discoverer, opened as a mother board with its daughter board, served from the store.
// Compiled into the module, where nothing else refers to the registrar objects.
#include "boards/motherboard/MotherBoard.hpp"
#include "deviceserver/DeviceRegistrars.hpp"
#include "mirel2/Mirel2DaughterBoard.hpp"
#include "mirel2/Mirel2KitTypes.hpp" // the codecs of what the board's store helper passes

OSTREL_REGISTER_BOARD(mirel2, mirel2::MIREL2_BOARD_NAME, mirel2::Mirel2Discoverer,
                      motherBoard::MotherBoard<mirel2::Mirel2DaughterBoard>);
