// The iniVation cameras join the device controller's board types. Compiled into the
// module, where nothing else refers to the registrar objects. One camera class serves
// both DAVIS models.
#include "boards/inivation/InivationCameras.hpp"
#include "deviceserver/DeviceRegistrars.hpp"

OSTREL_REGISTER_BOARD(davis240, camera::inivation::DAVIS_240_NAME, camera::inivation::Davis240Discoverer,
                      camera::inivation::Davis);
OSTREL_REGISTER_BOARD(davis346, camera::inivation::DAVIS_346_NAME, camera::inivation::Davis346Discoverer,
                      camera::inivation::Davis);
OSTREL_REGISTER_BOARD(dvxplorer, camera::inivation::DVX_PLORER_NAME, camera::inivation::DvXplorerDiscoverer,
                      camera::inivation::DvXplorer);
