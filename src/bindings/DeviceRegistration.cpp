// The camera types the device controller can list and open. A chip family files its
// board from its own directory instead (OSTREL_REGISTER_BOARD in a unit it adds with
// ostrel_add_family). Each row: its discoverer registrar, builder registrar and
// store-helper registrar, in this order and all under the device type name. The rows
// of the boards, in order, and their objects:
//
//   "FennicDevKit"      discovererRegister, deviceRegistrar, deviceStoreHelperRegistrar
//   "Ocel128Testboard"  ocel128DiscovererRegister, ocel128DeviceRegistrar, ocel128DeviceStoreHelperRegistrar
//   "ArbelDevKit"       arbelDiscovererRegister, arbelDeviceRegistrar, arbelDeviceStoreHelperRegistrar
//   "Corvex1DevKit"     corvex1DiscovererRegister, corvex1DeviceRegistrar, corvex1DeviceStoreHelperRegistrar
//   "Davis 240"         davis240DiscovererRegister, davis240DeviceRegistrar, davis240DeviceStoreHelperRegistrar
//   "Davis 346"         davis346DiscovererRegister, davis346DeviceRegistrar, davis346DeviceStoreHelperRegistrar
//   "DVXplorer"         dvxplorerDiscovererRegister, dvxplorerDeviceRegistrar, dvxplorerDeviceStoreHelperRegistrar
//   "Mirel2DevKit"      mirel2DiscovererRegister, mirel2DeviceRegistrar, mirel2DeviceStoreHelperRegistrar
//   "Mirel2bTestboard"  mirel2bTestboardDiscovererRegister, mirel2bTestboardDeviceRegistrar,
//                       mirel2bTestboardDeviceStoreHelperRegistrar
//
// For example:
//   static device::DiscovererRegistrar<arbel::ArbelDiscoverer> arbelDiscovererRegister(arbel::ARBEL_BOARD_NAME);
//   static device::DeviceBuilderRegistrar<motherBoard::MotherBoard<arbel::ArbelDaughterBoard>>
//       arbelDeviceRegistrar(arbel::ARBEL_BOARD_NAME);
//   static device::DeviceStoreHelperRegistrar<motherBoard::MotherBoard<arbel::ArbelDaughterBoard>>
//       arbelDeviceStoreHelperRegistrar(arbel::ARBEL_BOARD_NAME);
//
// The stored boards' serving instances (invokers over their reflection tables) are made
// here too, where the store helpers insert them.
#include "boards/inivation/InivationCameras.hpp"
#include "device/DeviceRegistrars.hpp"

// One camera class serves both DAVIS models.
static device::DiscovererRegistrar<camera::inivation::Davis240Discoverer>
    davis240DiscovererRegister(camera::inivation::DAVIS_240_NAME);
static device::DeviceBuilderRegistrar<camera::inivation::Davis>
    davis240DeviceRegistrar(camera::inivation::DAVIS_240_NAME);
static device::DeviceStoreHelperRegistrar<camera::inivation::Davis>
    davis240DeviceStoreHelperRegistrar(camera::inivation::DAVIS_240_NAME);

static device::DiscovererRegistrar<camera::inivation::Davis346Discoverer>
    davis346DiscovererRegister(camera::inivation::DAVIS_346_NAME);
static device::DeviceBuilderRegistrar<camera::inivation::Davis>
    davis346DeviceRegistrar(camera::inivation::DAVIS_346_NAME);
static device::DeviceStoreHelperRegistrar<camera::inivation::Davis>
    davis346DeviceStoreHelperRegistrar(camera::inivation::DAVIS_346_NAME);

static device::DiscovererRegistrar<camera::inivation::DvXplorerDiscoverer>
    dvxplorerDiscovererRegister(camera::inivation::DVX_PLORER_NAME);
static device::DeviceBuilderRegistrar<camera::inivation::DvXplorer>
    dvxplorerDeviceRegistrar(camera::inivation::DVX_PLORER_NAME);
static device::DeviceStoreHelperRegistrar<camera::inivation::DvXplorer>
    dvxplorerDeviceStoreHelperRegistrar(camera::inivation::DVX_PLORER_NAME);
