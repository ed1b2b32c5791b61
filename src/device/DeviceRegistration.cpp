// The board types the device controller can list and open. Each board family adds
// one row here: its discoverer registrar, builder registrar and store-helper registrar,
// in this order and all under the family's device type name. The rows, in order, and
// their objects:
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
// No board family is built yet, so no row is registered.
#include "device/DeviceRegistrars.hpp"
