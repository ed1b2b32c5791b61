// The arbel dev kit joins the device controller's board types: listed by its
// discoverer, opened as a mother board with its daughter board, served from the store.
// Compiled into the module, where nothing else refers to the registrar objects.
#include "arbel/ArbelDaughterBoard.hpp"
#include "arbel/ArbelKitTypes.hpp" // the codecs of what the board's store helper passes
#include "boards/motherboard/MotherBoard.hpp"
#include "deviceserver/DeviceRegistrars.hpp"

OSTREL_REGISTER_BOARD(arbel, arbel::ARBEL_BOARD_NAME, arbel::ArbelDiscoverer,
                      motherBoard::MotherBoard<arbel::ArbelDaughterBoard>);
