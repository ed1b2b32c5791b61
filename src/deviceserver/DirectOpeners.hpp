#pragma once
// Boards the device-server node opens directly, by its open rows ("open_dev_kit",
// "open_mirel_testboard", "open_corvex2_dev_board", "open_corvex2_stack"), rather than
// through the device controller. A family that has such a board files the row's opener
// from its own directory; a row without one is not supported by this build.
//
//   void openMyKit(kestrum::Store& store, std::int32_t bus, std::int32_t address);
//   OSTREL_REGISTER_OPENER(myKit, "open_mirel_testboard", &openMyKit);
//
// The opener's arguments are the row's own, in the row's types. The rows that answer a
// board's USB ids ("get_corvex2_dev_board_vid_and_pid", "get_corvex2_stack_vid_and_pid")
// answer what the board's family files, and refuse alike without it:
//
//   OSTREL_REGISTER_USB_IDS(myKit, "get_corvex2_stack_vid_and_pid", MY_VENDOR_ID, MY_PRODUCT_ID);
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace kestrum {
class Store;
}

namespace device {

class DirectOpeners {
public:
    template <class... Args>
    using Opener = std::function<void(kestrum::Store&, Args...)>;

    // The first opener filed under a row stays.
    template <class... Args>
    static void add(const std::string& row, Opener<Args...> opener)
    {
        table().emplace(row, std::any(std::move(opener)));
    }

    static bool has(const std::string& row) { return table().count(row) != 0; }

    // Runs the row's opener; throws "<row>: <board> is not supported by this build"
    // when none is filed.
    template <class... Args>
    static void open(const std::string& row, const std::string& board, kestrum::Store& store, Args... arguments)
    {
        const auto found = table().find(row);
        if (found == table().end()) throw unsupported(row, board);
        const auto* opener = std::any_cast<Opener<Args...>>(&found->second);
        if (opener == nullptr) throw std::logic_error(row + ": the filed opener takes other arguments than the row");
        (*opener)(store, arguments...);
    }

    using UsbIds = std::pair<std::uint16_t, std::uint16_t>; // vendor, product

    // The first ids filed under a row stay.
    static void addUsbIds(const std::string& row, UsbIds ids) { idTable().emplace(row, ids); }

    // The row's ids; throws "<row>: <board> is not supported by this build" when none
    // are filed.
    static UsbIds usbIds(const std::string& row, const std::string& board)
    {
        const auto found = idTable().find(row);
        if (found == idTable().end()) throw unsupported(row, board);
        return found->second;
    }

private:
    static std::runtime_error unsupported(const std::string& row, const std::string& board)
    {
        return std::runtime_error(row + ": " + board + " is not supported by this build");
    }

    // Made on first use, so registrars may run from any unit's static initialisation.
    static std::map<std::string, std::any>& table()
    {
        static std::map<std::string, std::any> rows;
        return rows;
    }
    static std::map<std::string, UsbIds>& idTable()
    {
        static std::map<std::string, UsbIds> rows;
        return rows;
    }
};

template <class... Args>
class DirectOpenerRegistrar {
public:
    DirectOpenerRegistrar(const std::string& row, void (*opener)(kestrum::Store&, Args...))
    {
        DirectOpeners::add<Args...>(row, DirectOpeners::Opener<Args...>(opener));
    }
};

class UsbIdsRegistrar {
public:
    UsbIdsRegistrar(const std::string& row, std::uint16_t vendor, std::uint16_t product)
    {
        DirectOpeners::addUsbIds(row, {vendor, product});
    }
};

} // namespace device

// Files the opener of one of the node's open rows, from the family's own file.
#define OSTREL_REGISTER_OPENER(ID, ROW, FUNCTION)                                                       \
    static ::device::DirectOpenerRegistrar ID##OpenerRegister(ROW, FUNCTION)

// Files the USB ids one of the node's id rows answers, from the family's own file.
#define OSTREL_REGISTER_USB_IDS(ID, ROW, VENDOR, PRODUCT)                                               \
    static ::device::UsbIdsRegistrar ID##UsbIdsRegister(ROW, VENDOR, PRODUCT)
