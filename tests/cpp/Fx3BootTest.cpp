// The FX3 boot loader's host side against an emulated boot loader: which images are
// refused before anything is sent, how sections reach RAM, and when the firmware is
// started.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FirmwareFiles.hpp"
#include "emulation/EmulatedBus.hpp"
#include "emulation/Fx3BootLoader.hpp"
#include "flasher/Flasher.hpp"
#include "fxtree/Fx3Boot.hpp"
#include "usb/LibUSBDevice.hpp"

using emulation::Fault;
using emulation::TransferKind;
using testsupport::BootSection;
using testsupport::Bytes;
using testsupport::bootImage;
using testsupport::countingWords;

namespace {

struct PluggedLoader {
    std::shared_ptr<emulation::Fx3BootLoader> loader;

    explicit PluggedLoader(std::string serial = "BOOT-1")
        : loader(std::make_shared<emulation::Fx3BootLoader>(std::move(serial)))
    {
        emulation::EmulatedBus::instance().plug(loader);
    }
    ~PluggedLoader() { emulation::EmulatedBus::instance().unplug(*loader); }
    PluggedLoader(const PluggedLoader&) = delete;
    PluggedLoader& operator=(const PluggedLoader&) = delete;

    fxtree::Fx3Boot open() const
    {
        return fxtree::Fx3Boot(std::make_unique<usb::LibUSBDevice>(loader->busNumber(), loader->deviceAddress()));
    }
};

Bytes wordBytes(const std::vector<std::uint32_t>& words)
{
    Bytes bytes;
    for (const auto word : words) testsupport::appendU32(bytes, word);
    return bytes;
}

std::vector<std::pair<std::uint32_t, std::size_t>> writesOf(const emulation::Fx3BootLoader& loader)
{
    std::vector<std::pair<std::uint32_t, std::size_t>> writes;
    for (const auto& write : loader.ramWrites()) writes.emplace_back(write.address, write.bytes.size());
    return writes;
}

const Bytes validImage = bootImage({{0x40000000, countingWords(4, 1)}}, 0x40000000);

Bytes with(Bytes bytes, std::size_t at, std::uint8_t value)
{
    bytes.at(at) = value;
    return bytes;
}

Bytes cut(Bytes bytes, std::size_t n)
{
    bytes.resize(bytes.size() - n);
    return bytes;
}

TEST(Fx3BootImage, BadFilesAreRefusedBeforeAnythingIsSent)
{
    testsupport::TempDir dir;
    Bytes oversized = validImage;
    oversized.resize(fxtree::MaxBootImageSize + 1, 0);
    Bytes runsPast{'C', 'Y', 0, 0xB0};
    testsupport::appendU32(runsPast, 10);
    testsupport::appendU32(runsPast, 0x40000000);
    testsupport::appendU32(runsPast, 1);
    testsupport::appendU32(runsPast, 2);
    const struct {
        const char* name;
        Bytes bytes;
        std::string error;
    } cases[] = {
        {"not executable", with(validImage, 2, 0x01), "Error: file is not marked executable\n"},
        {"no CY", with(validImage, 1, 'X'), "Error: Image does not have CY at start"},
        {"not firmware", with(validImage, 3, 0xB1), "Error: file is not marked as firmware\n"},
        {"one byte too many", oversized, "Error: File size exceeds maximum firmware image size"},
        {"shorter than the header", Bytes{'C', 'Y', 0}, "Error: Image is shorter than its 4-byte header"},
        {"no terminating section", cut(validImage, 12), "Error: Image has no terminating section"},
        {"a section past the end", runsPast, "Error: Image section runs past the end of the file"},
        {"no checksum", cut(validImage, 4), "Error: Image ends before its checksum"},
        {"half a section header", cut(validImage, 8), "Error: Image ends inside a section header"},
    };
    PluggedLoader plugged;
    plugged.loader->recordTransfers(true);
    auto boot = plugged.open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.file("image");
        testsupport::writeFile(path, c.bytes);
        try {
            boot.configure(path);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
    EXPECT_THROW(boot.configure(dir.file("missing")), std::invalid_argument);
    EXPECT_THROW(boot.configure(dir.path().string()), std::invalid_argument);
    EXPECT_THROW(boot.configure("/dev/zero"), std::invalid_argument);
    EXPECT_TRUE(plugged.loader->takeTransferRecord().empty());
    EXPECT_FALSE(boot.programmed());
}

TEST(Fx3Boot, SectionsGoToRamInChunksOf2048BytesAndTheFirmwareIsStarted)
{
    testsupport::TempDir dir;
    const auto first = countingWords(513, 0x11223344);
    const auto second = countingWords(3, 7);
    const auto path = dir.file("firmware.img");
    testsupport::writeFile(path, bootImage({{0x40000000, first}, {0x40010000, second}}, 0x40000010));

    PluggedLoader plugged;
    plugged.loader->recordTransfers(true);
    auto boot = plugged.open();
    testing::internal::CaptureStdout();
    EXPECT_EQ(boot.configure(path), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "start = 0 end = 2048 size = 2048\nr = 2048\n"
                                                      "start = 2048 end = 2052 size = 4\nr = 4\n"
                                                      "start = 0 end = 12 size = 12\nr = 12\n");
    const std::vector<std::pair<std::uint32_t, std::size_t>> expected = {
        {0x40000000, 2048}, {0x40000800, 4}, {0x40010000, 12}};
    EXPECT_EQ(writesOf(*plugged.loader), expected);
    EXPECT_EQ(plugged.loader->readRam(0x40000000, 2052), wordBytes(first));
    EXPECT_EQ(plugged.loader->readRam(0x40010000, 12), wordBytes(second));
    EXPECT_EQ(plugged.loader->startAddress(), 0x40000010u);

    // On the wire: address low half in value, high half in index; the start has no data.
    const auto record = plugged.loader->takeTransferRecord();
    ASSERT_EQ(record.size(), 4u);
    EXPECT_EQ(record[1].setup.value, 0x0800);
    EXPECT_EQ(record[1].setup.index, 0x4000);
    EXPECT_EQ(record[3].setup.requestType, 0x40);
    EXPECT_EQ(record[3].setup.request, 0xA0);
    EXPECT_EQ(record[3].setup.value, 0x0010);
    EXPECT_EQ(record[3].setup.index, 0x4000);
    EXPECT_EQ(record[3].length, 0u);

    EXPECT_TRUE(boot.programmed());
    try {
        boot.configure(path);
        ADD_FAILURE() << "a second download";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error: Device has already been programmed");
    }
    EXPECT_EQ(plugged.loader->ramWrites().size(), 3u);
}

TEST(Fx3Boot, TheLargestImageIsAccepted)
{
    testsupport::TempDir dir;
    const auto path = dir.file("largest.img");
    // 4 header bytes, 8 + 4 n section bytes and 12 terminating bytes: exactly 512 KiB.
    const auto image = bootImage({{0x40000000, countingWords((fxtree::MaxBootImageSize - 24) / 4, 1)}}, 0x40000000);
    ASSERT_EQ(image.size(), fxtree::MaxBootImageSize);
    testsupport::writeFile(path, image);
    PluggedLoader plugged;
    auto boot = plugged.open();
    testing::internal::CaptureStdout();
    EXPECT_EQ(boot.configure(path), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(plugged.loader->ramWrites().size(), 256u);
    EXPECT_TRUE(plugged.loader->startAddress().has_value());
}

TEST(Fx3Boot, AWrongChecksumStartsNothingAndTheDownloadMayBeRepeated)
{
    testsupport::TempDir dir;
    const auto section = BootSection{0x40000000, countingWords(600, 9)};
    const auto bad = dir.file("bad.img");
    const auto good = dir.file("good.img");
    testsupport::writeFile(bad, bootImage({section}, 0x40000000, 1));
    testsupport::writeFile(good, bootImage({section}, 0x40000000));

    PluggedLoader plugged;
    auto boot = plugged.open();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot.configure(bad), fxtree::Fx3Boot::ChecksumError);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Checksum error in firmware binary\n");
    EXPECT_FALSE(plugged.loader->startAddress().has_value());
    EXPECT_FALSE(boot.programmed());

    EXPECT_EQ(boot.configure(good), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(plugged.loader->startAddress(), 0x40000000u);
}

TEST(Fx3Boot, ARamWriteThatFailsOrComesUpShortEndsTheDownloadWithoutAStart)
{
    testsupport::TempDir dir;
    const auto path = dir.file("firmware.img");
    testsupport::writeFile(path, bootImage({{0x40000000, countingWords(1500, 3)}}, 0x40000000));
    for (const auto fault : {Fault::failure, Fault::shortTransfer}) {
        SCOPED_TRACE(static_cast<int>(fault));
        PluggedLoader plugged;
        plugged.loader->setFault({TransferKind::control, 0xA0, -1, fault, 1, 1});
        auto boot = plugged.open();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(boot.configure(path), fxtree::Fx3Boot::RamWriteFailed);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Error: Vendor write to FX3 RAM failed\nError: Failed to download data to FX3 RAM\n");
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(plugged.loader->ramWrites().size(), fault == Fault::failure ? 1u : 2u);
        EXPECT_FALSE(plugged.loader->startAddress().has_value());
        EXPECT_FALSE(boot.programmed());
    }
}

TEST(Fx3Boot, AnErrorAnswerToTheStartRequestIsReportedAndIgnored)
{
    testsupport::TempDir dir;
    const auto path = dir.file("firmware.img");
    testsupport::writeFile(path, bootImage({{0x40000000, countingWords(8, 3)}}, 0x40000010));
    PluggedLoader plugged;
    plugged.loader->setFault({TransferKind::control, 0xA0, 0x0010, Fault::failure, 0, 1});
    auto boot = plugged.open();
    testing::internal::CaptureStdout();
    EXPECT_EQ(boot.configure(path), 0);
    const auto printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Info: Ignored error in control transfer: -1\n"), std::string::npos) << printed;
    EXPECT_TRUE(boot.programmed());
}

TEST(FlashEmptyDevKit, StartsTheOneBootLoaderAndReportsEveryFailure)
{
    testsupport::TempDir dir;
    const auto good = dir.file("good.img");
    const auto badSum = dir.file("bad.img");
    const auto section = BootSection{0x40000000, countingWords(100, 5)};
    testsupport::writeFile(good, bootImage({section}, 0x40000000));
    testsupport::writeFile(badSum, bootImage({section}, 0x40000000, 1));

    testing::internal::CaptureStdout();
    EXPECT_EQ(flasher::flashEmptyDevKit(good), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Either no FX3 found or too many found\n");
    {
        PluggedLoader first("BOOT-A"), second("BOOT-B");
        first.loader->recordTransfers(true);
        second.loader->recordTransfers(true);
        testing::internal::CaptureStdout();
        EXPECT_EQ(flasher::flashEmptyDevKit(good), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Either no FX3 found or too many found\n");
        EXPECT_TRUE(first.loader->takeTransferRecord().empty());
        EXPECT_TRUE(second.loader->takeTransferRecord().empty());
    }
    {
        PluggedLoader plugged;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(flasher::flashEmptyDevKit(badSum), -1);
        EXPECT_FALSE(plugged.loader->startAddress().has_value());
        EXPECT_THROW(flasher::flashEmptyDevKit(dir.file("missing.img")), std::invalid_argument);
        EXPECT_FALSE(plugged.loader->claimed()) << "the boot loader stays open after a failure";
        EXPECT_EQ(flasher::flashEmptyDevKit(good), 0);
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(plugged.loader->startAddress(), 0x40000000u);
        EXPECT_EQ(plugged.loader->readRam(0x40000000, 400), wordBytes(section.words));
    }
}

} // namespace
