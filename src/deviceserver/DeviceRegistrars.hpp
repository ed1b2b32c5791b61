#pragma once
// The registrars through which a board type joins the registry: one object of each
// per device type name, made at namespace scope of a registration unit.
//
//   static device::DiscovererRegistrar<MyDiscoverer> myDiscovererRegister(MY_BOARD_NAME);
//   static device::DeviceBuilderRegistrar<MyBoard> myDeviceRegistrar(MY_BOARD_NAME);
//   static device::DeviceStoreHelperRegistrar<MyBoard> myDeviceStoreHelperRegistrar(MY_BOARD_NAME);
//
// MyBoard is constructible from `const device::DeviceInfo&` (opening the board it
// names, or throwing) and reflected, so that the store can hold and serve it.
#include <any>
#include <memory>
#include <string>
#include <utility>

#include "deviceserver/DeviceController.hpp"
#include "deviceserver/DeviceFactory.hpp"
#include "kestrum/node/Store.hpp"

namespace device {

template <class D>
class DiscovererRegistrar {
public:
    explicit DiscovererRegistrar(const std::string& name)
    {
        DeviceController::registerDiscoverer(name, std::make_unique<D>());
    }
};

template <class T>
class DeviceBuilderRegistrar {
public:
    explicit DeviceBuilderRegistrar(std::string name)
    {
        auto& factory = DeviceFactory::getInstance();
        factory.registerBuiltType<T>();
        factory.registerDeviceBuilder(std::move(name), [](const DeviceInfo& info) { return std::any(new T(info)); });
    }
};

template <class T>
class DeviceStoreHelperRegistrar {
public:
    explicit DeviceStoreHelperRegistrar(std::string name)
    {
        DeviceController::registerDeviceStoreHelper(
            std::move(name),
            [](std::any& built, std::string elementName, kestrum::Store& store, std::string identity) {
                T* board = std::any_cast<T*>(built); // std::bad_any_cast: not taken, stays with the caller
                built.reset();
                // Should the store refuse the name, the owner destroys the board.
                std::unique_ptr<T> owner(board);
                return store.insert<T>(std::move(elementName), std::move(owner), std::move(identity));
            });
    }
};

} // namespace device

// Files a board type under its device type name, from the family's own file: its
// discoverer, its builder and its store helper. ID names the three registrar objects.
//   OSTREL_REGISTER_BOARD(chipx, chipx::BOARD_NAME, chipx::Discoverer,
//                         motherBoard::MotherBoard<chipx::DaughterBoard>);
#define OSTREL_REGISTER_BOARD(ID, NAME, DISCOVERER, ...)                                                   \
    static ::device::DiscovererRegistrar<DISCOVERER> ID##DiscovererRegister(NAME);                       \
    static ::device::DeviceBuilderRegistrar<__VA_ARGS__> ID##DeviceRegistrar(NAME);                      \
    static ::device::DeviceStoreHelperRegistrar<__VA_ARGS__> ID##DeviceStoreHelperRegistrar(NAME)
