// The device registry and the device controller with fake discoverers and boards that
// count their constructions and destructions: tie-breaks of the tables, opening,
// listing and closing, refusals that build nothing, failures that leave nothing
// behind, and the order in which boards are closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "DeviceFakes.hpp"
#include "LogCapture.hpp"
#include "deviceserver/DeviceController.hpp"
#include "deviceserver/DeviceRegistrars.hpp"
#include "kestrum/base/LineLimit.hpp"
#include "kestrum/node/Store.hpp"

using device::DeviceController;
using device::DeviceFactory;
using device::DeviceInfo;
using device::OpenedDevice;

namespace {
using fakes::board;
using fakes::boardLog;
using fakes::FakeBoard;
using fakes::listings;

// As a registration unit registers its board types. "FakeBeta" comes first here yet is
// asked after "FakeAlpha": discoverers are asked in the order of their names.
device::DiscovererRegistrar<fakes::ListingDiscoverer<fakes::beta>> betaDiscoverer(fakes::beta);
// Each registrar object registers at its construction, before main() runs, so the tests find the
// builder and store helper tables already filled.
device::DeviceBuilderRegistrar<FakeBoard> betaBuilder(fakes::beta);
device::DeviceStoreHelperRegistrar<FakeBoard> betaStoreHelper(fakes::beta);
device::DiscovererRegistrar<fakes::ListingDiscoverer<fakes::alpha>> alphaDiscoverer(fakes::alpha);
device::DeviceBuilderRegistrar<FakeBoard> alphaBuilder(fakes::alpha);
device::DeviceStoreHelperRegistrar<FakeBoard> alphaStoreHelper(fakes::alpha);
// Types whose boards can be built but not stored.
constexpr char noHelper[] = "NoHelper";
// Its store helper expects an OtherBoard while its builder makes a FakeBoard, so the cast inside
// the helper fails after the board has been built.
constexpr char wrongHelperType[] = "WrongHelper";
constexpr char emptyBuilderType[] = "EmptyBuilder";
// This type gets a discoverer and a builder but no store helper, so an open gets as far as a built
// board before it fails.
device::DiscovererRegistrar<fakes::ListingDiscoverer<noHelper>> noHelperDiscoverer(noHelper);
device::DeviceBuilderRegistrar<FakeBoard> noHelperBuilder(noHelper);
device::DiscovererRegistrar<fakes::ListingDiscoverer<wrongHelperType>> wrongHelperDiscoverer(wrongHelperType);
device::DeviceBuilderRegistrar<FakeBoard> wrongHelperBuilder(wrongHelperType);
device::DeviceStoreHelperRegistrar<fakes::OtherBoard> wrongHelper(wrongHelperType);
device::DiscovererRegistrar<fakes::ListingDiscoverer<emptyBuilderType>> emptyBuilderDiscoverer(emptyBuilderType);
// The helper is registered so that an open of this type fails on the empty result of its builder
// and not on a missing helper.
device::DeviceStoreHelperRegistrar<FakeBoard> emptyBuilderHelper(emptyBuilderType);
// A type that can be built and stored, but that no discoverer lists.
device::DeviceBuilderRegistrar<FakeBoard> unlistedBuilder("Unlisted");
device::DeviceStoreHelperRegistrar<FakeBoard> unlistedHelper("Unlisted");
// The initializer of this constant does the registering during static initialization. The builder
// answers an std::any that holds nothing and constructs no FakeBoard, so the count of built boards
// stays at 0.
const bool emptyBuilder = [] {
    DeviceFactory::getInstance().registerDeviceBuilder("EmptyBuilder", [](const DeviceInfo&) { return std::any(); });
    return true;
}();

// Keeps the order of its input, so comparing the result checks the order of a listing as well as
// its contents.
std::vector<std::string> descriptions(const std::vector<DeviceInfo>& infos)
{
    std::vector<std::string> out;
    for (const auto& info : infos) out.push_back(info.getDescription());
    return out;
}

std::vector<std::string> names(const std::vector<OpenedDevice>& opened)
{
    std::vector<std::string> out;
    for (const auto& entry : opened) out.push_back(entry.name);
    return out;
}

// Runs the operation and gives the text of the std::exception it threw, or "no error" when it
// returned. Comparing that with an expected message therefore fails on a missing throw as well as
// on a wrong text. An exception of another kind passes through to the test.
template <class F>
std::string errorText(F&& operation)
{
    try {
        operation();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// The listings and the board log are statics shared by the whole test program, so they are emptied
// before each test. What a test registers is not undone: discoverers, builders and helpers stay
// for the tests after it.
struct Registry : ::testing::Test {
    void SetUp() override
    {
        listings().clear();
        boardLog() = {};
    }
};

// The controller as the device-server node holds it: element 0 of its store.
struct Controller : Registry {
    // Declared before the store that is built on it, so that it is destroyed after the store.
    kestrum::MessageChannel channel;
    std::unique_ptr<kestrum::Store> store = std::make_unique<kestrum::Store>(channel, 3);
    // The order of these members matters: inserting needs the store, and the reference below needs
    // the id that the insertion gave.
    kestrum::StoreRef controllerRef =
        store->insert("DeviceController", std::make_unique<DeviceController>(*store));
    // Refers to the element inside the store. It dangles once a test erases controllerRef or
    // resets the store, so such a test must not use it afterwards.
    DeviceController& controller = *store->get<DeviceController>(controllerRef.objId);

    // Opens a board its type's discoverer lists, as a client would find it.
    OpenedDevice open(const DeviceInfo& info, const std::string& name)
    {
        auto& listed = listings()[info.device_type_name];
        // Compares the place only. A board opened again under another serial number adds no second
        // entry, and the listing keeps the board that was there first.
        const bool there = std::any_of(listed.begin(), listed.end(), [&](const DeviceInfo& l) {
            return l.usb_bus_number == info.usb_bus_number && l.usb_device_address == info.usb_device_address;
        });
        if (!there) listed.push_back(info);
        return controller.openDevice(info, name);
    }
};
} // namespace

// Three tables, two rules for a second registration under the same type: discoverers and store
// helpers keep the first, builders take the last.
TEST_F(Registry, FirstDiscovererAndStoreHelperStayTheLastBuilderWins)
{
    listings()[fakes::first] = {board(1, 1, "Ties", "first")};
    listings()[fakes::second] = {board(1, 1, "Ties", "second")};
    // The two discoverers read different listings that hold the same place with different serial
    // numbers, so the serial number tells which of them answered.
    DeviceController::registerDiscoverer("Ties", std::make_unique<fakes::ListingDiscoverer<fakes::first>>());
    DeviceController::registerDiscoverer("Ties", std::make_unique<fakes::ListingDiscoverer<fakes::second>>());
    // The counter is a static of the class template, so each name has its own: 1 for the refused
    // discoverer and 0 for the one that the registry keeps.
    EXPECT_EQ(fakes::ListingDiscoverer<fakes::second>::destroyed, 1) << "the refused discoverer is destroyed";
    EXPECT_EQ(fakes::ListingDiscoverer<fakes::first>::destroyed, 0);
    EXPECT_EQ(device::getDiscoverers().at("Ties")->getDevices().at(0).serial_number, "first");

    // Static because the helpers below stay registered after this test has ended. A captured local
    // would be gone by then, and a static needs no capture.
    static std::string used;
    DeviceController::registerDeviceStoreHelper("Ties", [](std::any&, std::string, kestrum::Store&, std::string) {
        used = "first";
        return kestrum::StoreRef{};
    });
    DeviceController::registerDeviceStoreHelper("Ties", [](std::any&, std::string, kestrum::Store&, std::string) {
        used = "second";
        return kestrum::StoreRef{};
    });
    kestrum::MessageChannel channel;
    kestrum::Store store(channel, 1);
    std::any nothing;
    device::getDeviceStoreHelpers().at("Ties")(nothing, "x", store, "");
    EXPECT_EQ(used, "first");

    auto& factory = DeviceFactory::getInstance();
    // The builders answer strings in place of boards, which is enough to tell them apart and shows
    // that getDevice hands on whatever the builder returned.
    factory.registerDeviceBuilder("Ties", [](const DeviceInfo&) { return std::any(std::string("first")); });
    factory.registerDeviceBuilder("Ties", [](const DeviceInfo&) { return std::any(std::string("second")); });
    EXPECT_EQ(std::any_cast<std::string>(factory.getDevice(board(1, 1, "Ties"))), "second");
}

TEST_F(Registry, AMissingBuilderIsNamedAndBuildsNothing)
{
    for (const std::string type : {"", "usb", "NoSuchBoard"}) {
        EXPECT_EQ(errorText([&] { DeviceFactory::getInstance().getDevice(board(1, 1, type)); }),
                  "Device builder missing for: " + type);
    }
    EXPECT_EQ(boardLog().built, 0);
}

// The newline and the escape character come out as the visible texts \n and \x1b, so one request
// stays one line in the log whatever the type name holds.
TEST_F(Registry, ARequestedTypeWithoutBuilderIsLoggedAsOneEscapedWarning)
{
    testsupport::LogCapture log("device::DeviceFactory");
    EXPECT_THROW(DeviceFactory::getInstance().getDevice(board(1, 1, "forged\nFATAL x\x1b[2J")), std::runtime_error);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, log4cpp::Priority::WARN);
    EXPECT_EQ(lines[0].message, "getDevice Device builder missing for: forged\\nFATAL x\\x1b[2J");
}

TEST_F(Registry, AStoreHelperTakesTheBuiltBoardOrLeavesNothingBehind)
{
    kestrum::MessageChannel channel;
    kestrum::Store store(channel, 1);
    // Occupies the name that the helper is given further down, so that the store refuses the
    // insertion.
    store.insert("taken", std::make_unique<fakes::OtherBoard>(DeviceInfo{}));
    const auto& helper = device::getDeviceStoreHelpers().at(fakes::alpha);

    std::any nothing;
    // The cast of the empty std::any fails before the store is touched, so its size stays at the
    // one element inserted above.
    EXPECT_THROW(helper(nothing, "x", store, ""), std::bad_any_cast);
    EXPECT_EQ(store.size(), 1u);

    // The store refuses the name: the board is destroyed exactly once, the store unchanged.
    std::any built = DeviceFactory::getInstance().getDevice(board(1, 2));
    EXPECT_EQ(errorText([&] { helper(built, "taken", store, ""); }),
              "Name: taken is already used by other element in the store!\n");
    // The helper takes the board out of the std::any before the store has accepted it. After a
    // refusal the caller holds nothing that it would still have to destroy.
    EXPECT_FALSE(built.has_value());
    EXPECT_EQ(boardLog().destroyed, std::vector<std::string>{"Bus 1 Device 2 FakeAlpha"});
    EXPECT_EQ(store.size(), 1u);

    built = DeviceFactory::getInstance().getDevice(board(1, 3));
    const auto ref = helper(built, "board", store, "");
    EXPECT_FALSE(built.has_value()) << "the store owns the board now";
    ASSERT_NE(store.get<FakeBoard>(ref.objId), nullptr);
    EXPECT_EQ(store.get<FakeBoard>(ref.objId)->serial(), "S1-3");
    // Still the one board refused above: the second board lives on in the store and has logged no
    // destruction.
    EXPECT_EQ(boardLog().destroyed.size(), 1u);
}

// destroyBuilt empties the std::any and answers true only if it found a board of a type it knows.
// A held string and the std::any that the first call emptied both answer false.
TEST_F(Registry, ABuiltBoardOfAnAnnouncedTypeCanBeDestroyed)
{
    auto& factory = DeviceFactory::getInstance();
    std::any built = factory.getDevice(board(4, 4));
    EXPECT_TRUE(factory.destroyBuilt(built));
    EXPECT_FALSE(built.has_value());
    EXPECT_EQ(boardLog().destroyed.size(), 1u);
    std::any unknown = std::string("not a board");
    EXPECT_FALSE(factory.destroyBuilt(unknown));
    EXPECT_FALSE(factory.destroyBuilt(built));
}

TEST_F(Controller, OpenedBoardsLeaveTheUnopenedListUntilClosed)
{
    // The beta board is listed first and the alpha boards with address 4 before 3. The expected
    // order shows that the discoverers go by name, while the entries of one discoverer keep the
    // order it gave.
    listings()[fakes::beta] = {board(2, 1, fakes::beta)};
    listings()[fakes::alpha] = {board(1, 4), board(1, 3)};
    const std::vector<std::string> all{"Bus 1 Device 4 FakeAlpha", "Bus 1 Device 3 FakeAlpha",
                                       "Bus 2 Device 1 FakeBeta"};
    EXPECT_EQ(descriptions(controller.getUnopenedDevices()), all);

    const OpenedDevice opened = open(board(1, 3), "x");
    EXPECT_EQ(opened.name, "x");
    EXPECT_EQ(opened.device_info, board(1, 3));
    EXPECT_EQ(store->find("x"), opened.store_ref);
    EXPECT_EQ(store->get<FakeBoard>(opened.store_ref.objId)->serial(), "S1-3");
    EXPECT_EQ(boardLog().built, 1);
    EXPECT_EQ(descriptions(controller.getUnopenedDevices()),
              (std::vector<std::string>{"Bus 1 Device 4 FakeAlpha", "Bus 2 Device 1 FakeBeta"}));
    ASSERT_EQ(controller.getOpenedDevices().size(), 1u);
    EXPECT_EQ(controller.getOpenedDevices()[0].store_ref, opened.store_ref);

    // Another board now at that place is not listed either: the place is taken.
    listings()[fakes::alpha] = {board(1, 4), board(1, 3, fakes::alpha, "newcomer")};
    // Left are Device 4 and the beta board. The newcomer is hidden although its serial number
    // differs, because an opened board is matched by its place.
    EXPECT_EQ(controller.getUnopenedDevices().size(), 2u);

    controller.closeDevice("x");
    EXPECT_EQ(boardLog().destroyed, std::vector<std::string>{"Bus 1 Device 3 FakeAlpha"});
    EXPECT_FALSE(store->find("x"));
    EXPECT_TRUE(controller.getOpenedDevices().empty());
    // The newcomer now stands at the freed place. A description does not contain the serial
    // number, so the list reads as it did at the start.
    EXPECT_EQ(descriptions(controller.getUnopenedDevices()), all);

    // Closing a name that is closed already or was never opened does nothing: no second
    // destruction is logged, and the one element left in the store is the controller itself.
    controller.closeDevice("x");
    controller.closeDevice("never opened");
    EXPECT_EQ(boardLog().destroyed.size(), 1u);
    EXPECT_EQ(store->size(), 1u);
    // The name is free again.
    EXPECT_EQ(open(board(1, 4), "x").device_info, board(1, 4));
}

// The names are chosen so that neither the order of opening (alpha, zulu, mike, wide) nor the
// alphabetical one (alpha, mike, wide, zulu) gives the expected result.
TEST_F(Controller, OpenedBoardsAreListedInBusAndAddressOrder)
{
    open(board(2, 1), "alpha");
    open(board(1, 5), "zulu");
    open(board(1, 3), "mike");
    open(board(1, 300), "wide"); // an address past 255 does not spill into the bus
    // With the bus packed above an address of eight bits, bus 1 address 300 would give 256 + 300 =
    // 556 and sort after bus 2 address 1 with 513. Here "wide" must come before "alpha".
    EXPECT_EQ(names(controller.getOpenedDevices()), (std::vector<std::string>{"mike", "zulu", "wide", "alpha"}));
}

TEST_F(Controller, ABoardOpenedAgainAnswersItsEntryAndBuildsNothing)
{
    const OpenedDevice first = open(board(1, 3), "x");
    // Asks once with the name in use and once with a new one, both times with another serial
    // number. The place is looked up before the name is checked: "x" would otherwise be refused as
    // taken, as it is for a board at another place.
    for (const std::string name : {"x", "y"}) {
        ::testing::internal::CaptureStdout();
        const OpenedDevice again = open(board(1, 3, fakes::alpha, "other serial"), name);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "This device is already opened with name: x\n");
        EXPECT_EQ(again.name, "x");
        EXPECT_EQ(again.device_info, first.device_info);
        EXPECT_EQ(again.store_ref, first.store_ref);
    }
    EXPECT_EQ(boardLog().built, 1);
    EXPECT_FALSE(store->find("y"));
}

// Lines that answer a board opened again are limited like the controller's other lines a
// client drives, and show at most 200 bytes of the name.
TEST_F(Controller, LinesThatAnswerABoardOpenedAgainAreLimited)
{
    // 1 << 20 is the 1048576 that the expected line gives as the length of the name.
    const std::string name(1 << 20, 'n');
    open(board(1, 3), name);
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(open(board(1, 3), "other").name, name);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    const std::string line =
        "This device is already opened with name: " + std::string(200, 'n') + "... (1048576 bytes)\n";
    ASSERT_EQ(printed.rfind(line, 0), 0u) << printed.substr(0, 300);
    // A whole burst must get through. The upper bound of two bursts leaves room for lines that the
    // limit grants anew while the loop runs.
    EXPECT_GE(printed.size(), kestrum::LineLimit::burst * line.size());
    EXPECT_LT(printed.size(), 2 * kestrum::LineLimit::burst * line.size()) << "100 opens, a burst of lines";
}

// Megabytes of a caller's text go into a refusal as their first 200 bytes, escaped, and
// their length, wherever the text goes into it.
TEST_F(Controller, ARefusalShowsTwoHundredBytesOfACallersTextAndItsLength)
{
    const std::size_t size = 1 << 20;
    // The 200 counts bytes of the caller's text before escaping. A name of \x01 bytes thus shows
    // as 800 characters, four for each byte, while the length given is that of the unescaped text.
    const auto shown = [&](const std::string& first200) {
        return first200 + "... (" + std::to_string(size) + " bytes)";
    };
    const std::string held(size, 'h');
    open(board(1, 3), held);
    // The refusal shows the description, not the bare type. "Bus 70000 Device 1 " takes 19 bytes,
    // which leaves 200 - 19 = 181 for the type and makes the whole length size + 19. The type has
    // no builder either, so the expected error also shows that the bus number is checked first.
    DeviceInfo farBus = board(70000, 1, std::string(size, 't'));
    const struct {
        std::string name;
        DeviceInfo info;
        std::string error;
    } cases[] = {
        {std::string(size, '\x01'), board(1, 4),
         "A device name must be a Python identifier (letters, digits and _, not starting with a digit): \"" +
             shown([] {
                 std::string text;
                 for (int i = 0; i < 200; ++i) text += "\\x01";
                 return text;
             }()) +
             "\""},
        {"__" + std::string(size - 4, 'r') + "__", board(1, 4),
         "The device name \"" + shown("__" + std::string(198, 'r')) + "\" is reserved by the store's Python mirror"},
        {held, board(1, 4),
         "There is a device called " + shown(std::string(200, 'h')) + " opened: Bus 1 Device 3 FakeAlpha"},
        {"board", board(1, 4, std::string(size, 'u')), "Device builder missing for: " + shown(std::string(200, 'u'))},
        {"board", farBus, "USB bus number 70000 of Bus 70000 Device 1 " + std::string(181, 't') + "... (" +
                              std::to_string(size + 19) + " bytes) is out of range [0,65535]"},
    };
    for (const auto& c : cases) {
        const std::string error = errorText([&] { controller.openDevice(c.info, c.name); });
        // Asserted before the comparison, so that a refusal carrying the whole text ends the test
        // here and does not print megabytes.
        ASSERT_LT(error.size(), 1000u) << error.substr(0, 100);
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(boardLog().built, 1);
}

TEST_F(Controller, ANameInUseIsRefusedBeforeAnyBoardIsBuilt)
{
    open(board(1, 3), "x");
    // The first name is known to the controller from its opened boards. The second is the
    // controller's own name in the store, so the store's names must be checked before building
    // too.
    const struct {
        std::string name;
        std::string error;
    } cases[] = {
        {"x", "There is a device called x opened: Bus 1 Device 3 FakeAlpha"},
        {"DeviceController", "Name: DeviceController is already used by other element in the store!\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorText([&] { open(board(1, 4), c.name); }), c.error);
        EXPECT_EQ(boardLog().built, 1) << c.name;
        EXPECT_TRUE(boardLog().destroyed.empty()) << c.name;
    }
    EXPECT_EQ(names(controller.getOpenedDevices()), std::vector<std::string>{"x"});
    EXPECT_EQ(store->size(), 2u);
}

TEST_F(Controller, AFailedOpenLeavesNoBoardBehind)
{
    // The built column counts the boards completed before the failure. A serial number of "broken"
    // throws in the constructor before the count, and no destructor runs for an object that was
    // never completed, so it stays at 0. NoHelper and WrongHelper fail only after building, so
    // their one board must be destroyed again.
    const struct {
        DeviceInfo info;
        // The text of std::bad_any_cast is up to the standard library, so the cases take it from
        // an instance and do not spell it out.
        std::string error;
        int built;
    } cases[] = {
        {board(1, 1, "usb"), "Device builder missing for: usb", 0},
        {board(1, 1, fakes::alpha, "broken"), "no board at Bus 1 Device 1 FakeAlpha", 0},
        {board(1, 1, "EmptyBuilder"), std::bad_any_cast().what(), 0},
        {board(1, 1, "NoHelper"), "Device store helper missing for: NoHelper", 1},
        {board(1, 1, "WrongHelper"), std::bad_any_cast().what(), 1},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that the counts below belong to this attempt alone.
        boardLog() = {};
        EXPECT_EQ(errorText([&] { open(c.info, "board"); }), c.error) << c.info.device_type_name;
        EXPECT_EQ(boardLog().built, c.built) << c.info.device_type_name;
        EXPECT_EQ(static_cast<int>(boardLog().destroyed.size()), c.built) << "every built board is destroyed once";
        EXPECT_TRUE(controller.getOpenedDevices().empty());
        EXPECT_EQ(store->size(), 1u);
    }
    // Nothing of those attempts holds the name.
    EXPECT_EQ(open(board(1, 1), "board").name, "board");
}

TEST_F(Controller, OnlyWhatTheTypesDiscovererListsThereIsOpened)
{
    listings()[fakes::alpha] = {board(1, 3)};
    listings()[fakes::beta] = {board(2, 1, fakes::beta)};
    // Same place and type as the listed board, which has 0 daughter boards, so only the comparison
    // of the descriptions can refuse it.
    DeviceInfo twoDaughters = board(1, 3);
    twoDaughters.daughter_board_num = 2;
    const struct {
        DeviceInfo info;
        std::string error;
    } cases[] = {
        {board(1, 4), "No FakeAlpha found at Bus 1 Device 4 FakeAlpha that could be opened"},
        // The beta board's place, claimed as an alpha board.
        {board(2, 1), "No FakeAlpha found at Bus 2 Device 1 FakeAlpha that could be opened"},
        {board(1, 3, fakes::beta), "No FakeBeta found at Bus 1 Device 3 FakeBeta that could be opened"},
        {twoDaughters, "The description Bus 1 Device 3 FakeAlpha with 2 daughter board(s) does not match the device "
                       "found there: Bus 1 Device 3 FakeAlpha with 0"},
        {board(1, 3, "Unlisted"), "No discoverer lists devices of type Unlisted: nothing of it is opened"},
        {board(1, 3, "line\nbreak"), "Device builder missing for: line\\nbreak"},
    };
    for (const auto& c : cases) {
        // Calls the controller directly: the fixture's open() would first add the board to the
        // listing, and the refusals for boards that are not listed could not happen.
        EXPECT_EQ(errorText([&] { controller.openDevice(c.info, "board"); }), c.error);
        EXPECT_EQ(boardLog().built, 0) << "built before it was checked";
    }
    EXPECT_TRUE(controller.getOpenedDevices().empty());
    EXPECT_EQ(store->size(), 1u);
    // The same name opens once the description matches, so the refused attempts have not kept it.
    EXPECT_EQ(controller.openDevice(board(1, 3), "board").device_info, board(1, 3));
}

TEST_F(Controller, ATypeWithoutBuilderIsLoggedAsTheFactoryLogsIt)
{
    testsupport::LogCapture log("device::DeviceFactory");
    EXPECT_EQ(errorText([&] { controller.openDevice(board(1, 3, "forged\nFATAL x"), "board"); }),
              "Device builder missing for: forged\\nFATAL x");
    const auto lines = log.lines();
    // Exactly one line: the refusal is not logged a second time on its way through the controller.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, log4cpp::Priority::WARN);
    EXPECT_EQ(lines[0].message, "getDevice Device builder missing for: forged\\nFATAL x");
}

// Clients name the types: a flood of opens of types without builder gives a burst of
// lines and then a few a second. Each controller has its limit, and getDevice its own.
TEST_F(Controller, OpensOfTypesWithoutBuilderAreLoggedNoFasterThanEachControllersLimit)
{
    testsupport::LogCapture log("device::DeviceFactory");
    const auto started = std::chrono::steady_clock::now();
    // Every type name is different, so a limit kept for each name would let all 200 lines through.
    // The limit has to hold for the controller as a whole.
    for (int i = 0; i < 200; ++i)
        EXPECT_THROW(controller.openDevice(board(1, 3, "forged" + std::to_string(i)), "board"), std::runtime_error);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    auto lines = log.lines();
    ASSERT_GE(lines.size(), kestrum::LineLimit::burst);
    // Allows twice the lines that could be granted anew in the measured time, plus a margin. For
    // half a second that is 2 * (perSecond / 2 + 1), or perSecond + 2 lines on top of the burst.
    EXPECT_LE(lines.size(), kestrum::LineLimit::burst + 2 * (kestrum::LineLimit::perSecond * took + 1));
    EXPECT_EQ(lines[0].message, "getDevice Device builder missing for: forged0");

    // The first controller has just used up its burst. That both of the next lines still appear,
    // in order and at the end, shows that a second controller and a direct getDevice do not draw
    // on its limit.
    kestrum::MessageChannel otherChannel;
    kestrum::Store otherStore(otherChannel, 4);
    DeviceController other(otherStore);
    EXPECT_THROW(other.openDevice(board(1, 3, "other"), "board"), std::runtime_error);
    EXPECT_THROW(DeviceFactory::getInstance().getDevice(board(1, 3, "direct")), std::runtime_error);
    lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].message, "getDevice Device builder missing for: other");
    EXPECT_EQ(lines.back().message, "getDevice Device builder missing for: direct");
}

TEST_F(Controller, NamesAPythonMirrorCannotReachAreRefusedBeforeBuilding)
{
    // The last name would be a valid identifier in Python 3, but its é lies outside ASCII and is
    // refused here.
    for (const std::string name : {"", "is_open", "__class__", "__doc__", "2nd", "with space", "dash-ed", "new\nline",
                                   "caf\xc3\xa9"}) {
        const auto error = errorText([&] { open(board(1, 3), name); });
        EXPECT_NE(error, "no error") << name;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "the refusal carries the name escaped: " << error;
    }
    EXPECT_EQ(boardLog().built, 0);
    EXPECT_EQ(store->size(), 1u);
    // Each accepted name needs a place of its own, 3 to 6: at a place already open the controller
    // would answer the earlier entry with its old name.
    std::uint32_t address = 3;
    // These lie just beside the refused names: "__private" lacks the closing underscores of
    // "__class__", and "Is_open" differs from "is_open" only in case.
    for (const std::string name : {"_", "board_2", "__private", "Is_open"})
        EXPECT_EQ(open(board(1, address++), name).name, name);
    EXPECT_EQ(boardLog().built, 4);
}

TEST_F(Controller, ErasingTheControllerClosesItsBoardsInBusAndAddressOrder)
{
    open(board(2, 1), "c");
    open(board(1, 5), "b");
    open(board(1, 3), "a");
    // An element that the controller did not open. It must survive the erasure and is the one
    // counted at the end; its class writes nothing to the board log.
    store->insert("bystander", std::make_unique<fakes::OtherBoard>(DeviceInfo{}));
    EXPECT_TRUE(store->erase(controllerRef));
    EXPECT_EQ(boardLog().destroyed, (std::vector<std::string>{"Bus 1 Device 3 FakeAlpha", "Bus 1 Device 5 FakeAlpha",
                                                              "Bus 2 Device 1 FakeAlpha"}));
    EXPECT_EQ(store->size(), 1u) << "only the controller's boards go";
}

TEST_F(Controller, DestroyingTheStoreClosesEveryBoardOnce)
{
    open(board(2, 1), "c");
    open(board(1, 3), "a");
    // Its entry stays with the controller after the board is erased directly from the store, so
    // the controller later meets an entry whose board is gone and must not close it twice.
    const auto closedByHand = open(board(1, 4), "b");
    // One of them already left the store behind the controller's back.
    EXPECT_TRUE(store->erase(closedByHand.store_ref));
    // Destroys the controller along with its store. The remaining boards close in order of place,
    // 1-3 before 2-1, although 2-1 was opened first.
    store.reset();
    EXPECT_EQ(boardLog().destroyed, (std::vector<std::string>{"Bus 1 Device 4 FakeAlpha", "Bus 1 Device 3 FakeAlpha",
                                                              "Bus 2 Device 1 FakeAlpha"}));
}

TEST(UsbPlace, PlacesThatDoNotFitSixteenBitsAreRefused)
{
    // Cut to sixteen bits, 65536 would turn into 0 and 4294967295 into 65535, and so name another
    // place. The pair 256 and 1 makes sure that a bus number beyond eight bits is kept whole.
    const struct {
        std::uint32_t bus, address;
        bool fits;
    } cases[] = {
        {256, 1, true},       {65535, 65535, true}, {65536, 1, false},
        {1, 65536, false},    {4294967295u, 0, false},
    };
    for (const auto& c : cases) {
        DeviceInfo info = board(c.bus, c.address);
        if (c.fits) {
            const auto place = device::usbPlaceOf(info);
            EXPECT_EQ(place.bus, c.bus);
            EXPECT_EQ(place.address, c.address);
        } else {
            EXPECT_THROW(device::usbPlaceOf(info), std::out_of_range) << c.bus << " " << c.address;
        }
    }
}
