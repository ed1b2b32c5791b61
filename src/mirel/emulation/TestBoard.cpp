#include "mirel/emulation/TestBoard.hpp"

#include "emulation/PluggedUsbDevice.hpp"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace mirel::emulated {

std::uint64_t bistWord(const std::array<std::int64_t, 8>& fields)
{
    // Field order of the record: its first bit and width in the word.
    static constexpr std::array<std::pair<unsigned, unsigned>, 8> places{
        {{0, 4}, {4, 13}, {17, 3}, {20, 2}, {22, 2}, {34, 9}, {25, 9}, {43, 2}}};
    static constexpr const char* names[] = {"layer", "address", "block", "wordPart",
                                            "type",  "data",    "expected", "errorCode"};
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const auto [first, width] = places[i];
        const std::int64_t largest = (std::int64_t{1} << width) - 1;
        if (fields[i] < 0 || fields[i] > largest)
            throw std::invalid_argument(std::string("a self-test record's ") + names[i] + " is 0 to " +
                                        std::to_string(largest) + ", not " + std::to_string(fields[i]));
        word |= static_cast<std::uint64_t>(fields[i]) << first;
    }
    return word;
}

void BistModule::setResults(std::vector<std::uint64_t> words)
{
    std::lock_guard guard(chipMutex());
    results_ = std::move(words);
}

std::uint64_t BistModule::starts() const
{
    std::lock_guard guard(chipMutex());
    return starts_;
}

void BistModule::onAction(std::uint16_t action)
{
    if (action != StartAction) return;
    ++starts_;
    for (const auto word : results_) replyExtended(ResultCode, word, ResultBytes);
}

TestBoardHandle::TestBoardHandle(std::shared_ptr<mirel::emulated::Chip> chip, std::shared_ptr<BistModule> bist)
    : mirel::emulated::ChipHandle(std::move(chip)), bist_(std::move(bist))
{
}

void TestBoardHandle::setBistResults(const std::vector<std::vector<std::int64_t>>& records)
{
    std::vector<std::uint64_t> words;
    for (const auto& record : records) {
        if (record.size() != 8)
            throw std::invalid_argument("a self-test record has 8 fields, not " + std::to_string(record.size()));
        std::array<std::int64_t, 8> fields{};
        std::copy(record.begin(), record.end(), fields.begin());
        words.push_back(bistWord(fields));
    }
    bist_->setResults(std::move(words));
}

std::vector<std::uint16_t> TestBoardHandle::bistRouteValues() const { return bist_->routeValues(); }

std::vector<std::uint16_t> TestBoardHandle::bistRegisterWrites() const
{
    std::vector<std::uint16_t> flat;
    for (const auto& [address, value] : bist_->moduleRegisterWrites()) {
        flat.push_back(address);
        flat.push_back(value);
    }
    return flat;
}

std::vector<std::uint16_t> TestBoardHandle::bistActions() const { return bist_->actions(); }

std::uint64_t TestBoardHandle::bistStarts() const { return bist_->starts(); }

bool TestBoardHandle::awaitBistPackets(std::uint64_t n, int timeoutMs) const
{
    return bist_->awaitPackets(n, timeout(timeoutMs));
}

namespace {

std::shared_ptr<::emulation::ChipHandle> installTestBoard(const std::shared_ptr<::emulation::GpifLink>& link)
{
    auto chip = ::emulation::installChipModule<mirel::emulated::Chip>(link);
    auto bist = ::emulation::installChipModule<BistModule>(link);
    return std::make_shared<TestBoardHandle>(std::move(chip), std::move(bist));
}

} // namespace

} // namespace mirel::emulated

// The mirel test board's Opal Kelly module: the chip at module 2, the self test at 5.
const ::emulation::ChipRegistration mirelTestBoards{
    {::emulation::usbProduct(mirel::emulated::TestBoardVendorId, mirel::emulated::TestBoardProductId),
     {"MirelTestBoard", {}, &mirel::emulated::installTestBoard}},
};
