// The firmware flasher's commands against emulated FX3 boards: the container it makes,
// where each area lands in flash, which images and versions it refuses before the
// flash is touched, and how it ends when a board fails.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EmulatedFx3.hpp"
#include "FirmwareFiles.hpp"
#include "flasher/Flasher.hpp"
#include "fxtree/Fx3Boot.hpp"

using emulation::Fault;
using emulation::TransferKind;
using testsupport::Bytes;
using testsupport::PluggedFx3;
using testsupport::container;
using testsupport::readFile;
using testsupport::writeFile;
using namespace std::chrono_literals;

namespace {

// What one command line gave: the value flashFirmware returned and everything it wrote to standard
// output.
struct Outcome {
    int result;
    std::string printed;
};

// Copies n bytes beginning at `from`. The iterators are not checked, so from + n must not exceed
// the size of `bytes`.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t n)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// An FX3 boot image as the FX3 area takes it: it begins with "CY".
Bytes fx3Image(std::size_t n, unsigned seed)
{
    // n must be at least 2, because the first two bytes are overwritten below.
    auto image = testsupport::randomBytes(n, seed);
    image[0] = 'C';
    image[1] = 'Y';
    return image;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Runs command lines against emulated boards. The flasher's settings are shared by the whole
// process, so SetUp saves them and TearDown puts them back; a test may therefore change them
// freely.
class Flasher : public testing::Test {
protected:
    void SetUp() override
    {
        saved_ = flasher::settings();
        auto fast = saved_;
        fast.statusPollInterval = 0ms; // the emulated board counts busy polls, not time
        fast.statusWaitLimit = 10s;
        // The settings now point into this fixture, so TearDown has to restore the old ones before
        // choice_ is destroyed.
        fast.boardChoice = &choice_;
        flasher::setSettings(fast);
    }
    void TearDown() override { flasher::setSettings(saved_); }

    // Runs a line and collects what it prints. On an exception the capture is ended before
    // rethrowing, because gtest allows only one stdout capture at a time and the next run would
    // abort. That output is lost to the caller.
    Outcome run(const std::string& line)
    {
        testing::internal::CaptureStdout();
        int result = 0;
        try {
            result = flasher::flashFirmware(line);
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
        return {result, testing::internal::GetCapturedStdout()};
    }

    // A container file, made byte by byte.
    std::string containerFile(const std::string& name, const std::array<std::uint16_t, 4>& version, const Bytes& image)
    {
        const auto path = dir_.file(name);
        writeFile(path, container(version, image));
        return path;
    }

    // Programs an info block into flash the way an earlier run left it.
    static void storeVersion(PluggedFx3& plugged, std::uint32_t address, const Bytes& field)
    {
        // This adds to bytesProgrammed, so a test that stores a version first cannot use untouched
        // afterwards and has to compare with a count taken after this call.
        plugged.board->flash().program(address, field);
    }

    // True while no sector was erased and no byte programmed on this board, counting a test's own
    // preparations too.
    static bool untouched(PluggedFx3& plugged)
    {
        return plugged.board->flash().eraseLog().empty() && plugged.board->flash().bytesProgrammed() == 0;
    }

    testsupport::TempDir dir_;
    std::stringstream choice_;
    flasher::Settings saved_;
};

TEST_F(Flasher, HelpAloneNeedsNoBoard)
{
    const std::string help = "-w -t 'target' 'binfile' : program the binary file in FPGA,FX3 or FLASH\n"
                             "-r -t 'target' : read info stored in flash for a given target\n"
                             "-dh 'binfile' : display header information of a binary file\n"
                             "targets : \n"
                             "FPGA : FPGA programm  \n"
                             "FPGA_BOOT : FPGA flash \n"
                             "FX3_BOOT : FPGA flash \n";
    // No board is plugged in during this test, so a result of 0 shows that help is answered before
    // a board is looked for.
    for (const char* line : {"-h", "--help", "  -h  ", "-h -dh f.bin"}) {
        SCOPED_TRACE(line);
        const auto outcome = run(line);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.printed, help);
    }
    // With three more tokens the help is followed by the commands, which need a board.
    const auto more = run("-h -dh f.bin -h");
    EXPECT_EQ(more.result, -1);
    EXPECT_EQ(more.printed, help + "Error: not DevKit connected\n");
}

TEST_F(Flasher, WrapVersionMakesTheContainerInPlaceAndReplacesAnOldHeader)
{
    // Wrapping changes only a file, yet a board has to be connected: the test above shows that a
    // line whose commands go beyond help ends with an error when there is none.
    PluggedFx3 plugged;
    const auto image = testsupport::randomBytes(5000, 1);
    const auto path = dir_.file("fw.bin");
    writeFile(path, image);
    ::chmod(path.c_str(), 0640);

    const auto first = run("-wv " + path + " 1.2.3.4");
    ASSERT_EQ(first.result, 0) << first.printed;
    const auto wrapped = readFile(path);
    // The header takes 54 bytes: the tag at 0, the type at 8, the header size at 9, four 16-bit
    // version numbers at 10, the image size at 18 and 32 digest characters at 22. The image
    // follows at 54.
    ASSERT_EQ(wrapped.size(), image.size() + 54);
    EXPECT_EQ(std::string(wrapped.begin(), wrapped.begin() + 8), "vorlinta");
    EXPECT_EQ(wrapped[8], 1);
    EXPECT_EQ(wrapped[9], 54);
    EXPECT_EQ(slice(wrapped, 10, 8), (Bytes{1, 0, 2, 0, 3, 0, 4, 0}));
    // The image size 5000 is 0x1388, stored little-endian as 88 13 00 00.
    EXPECT_EQ(slice(wrapped, 18, 4), (Bytes{0x88, 0x13, 0, 0}));
    MD5 md5;
    // The digest covers the image alone and not the header, and is stored as text.
    md5.init(image.data(), image.size());
    const std::string digest = md5.toStr();
    EXPECT_EQ(std::string(wrapped.begin() + 22, wrapped.begin() + 54), digest);
    EXPECT_EQ(slice(wrapped, 54, image.size()), image);
    EXPECT_EQ(first.printed, "-wv\n" + path + "vorlinta\nHeader Type:1\nHeader Size:54\nMajor Version:1\n"
                             "Minor Version:2\nPatch Version:3\nLast number Version:4\nBitfile Size:5000\n" + digest + "\n");

    // Again on the container: a new header over the same image, same permissions, no leftovers.
    ASSERT_EQ(run("-wv " + path + " 65535.0.10.7").result, 0);
    // The old header has to be recognised and taken off first. Otherwise the file would grow by
    // another 54 bytes and the new digest would cover the old header. 65535 is the largest number
    // a 16-bit version field holds.
    EXPECT_EQ(readFile(path), container({65535, 0, 10, 7}, image));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    // A temporary file left behind would appear here as a second entry.
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"fw.bin"});

    const auto header = run("-dh " + path);
    EXPECT_EQ(header.result, 0);
    EXPECT_TRUE(contains(header.printed, "Major Version:65535\nMinor Version:0\nPatch Version:10\n"));
    EXPECT_TRUE(untouched(plugged));
}

TEST_F(Flasher, WrapVersionRefusalsLeaveTheFileAsItWas)
{
    PluggedFx3 plugged;
    const auto path = dir_.file("fw.bin");
    const auto image = testsupport::randomBytes(300, 2);
    // Begins like a container, with tag, type 1 and header size 54, but ends after 12 bytes. There
    // is no whole header to replace, so it is refused even with a valid version.
    const Bytes stub{'v', 'o', 'r', 'l', 'i', 'n', 't', 'a', 1, 54, 0, 0};
    // The first four versions fail in turn for having three parts, a part above 65535, a negative
    // part and parts that are not numbers.
    for (const auto& [bytes, version] : std::vector<std::pair<Bytes, std::string>>{
             {image, "1.2.3"}, {image, "1.2.65536.4"}, {image, "1.-2.3.4"}, {image, "a.b.c.d"}, {stub, "1.2.3.4"}}) {
        SCOPED_TRACE(version);
        writeFile(path, bytes);
        const auto outcome = run("-wv " + path + " " + version);
        EXPECT_EQ(outcome.result, -1);
        EXPECT_TRUE(contains(outcome.printed, "ERROR")) << outcome.printed;
        EXPECT_EQ(readFile(path), bytes);
    }
    // Missing arguments and files are errors, not the end of the process.
    EXPECT_EQ(run("-wv " + path).result, -1);
    const auto missing = run("-wv " + dir_.file("none.bin") + " 1.2.3.4");
    EXPECT_EQ(missing.result, -1);
    EXPECT_TRUE(contains(missing.printed, "Not a valid file read:" + dir_.file("none.bin") + "\n"));
    // Checked before folder.bin is created, and shows that the failed run did not create none.bin
    // either.
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"fw.bin"});
    // Nothing but a regular file is read or replaced.
    std::filesystem::create_directory(dir_.file("folder.bin"));
    EXPECT_EQ(run("-wv " + dir_.file("folder.bin") + " 1.2.3.4").result, -1);
    EXPECT_TRUE(std::filesystem::is_directory(dir_.file("folder.bin")));
}

TEST_F(Flasher, AFailedWriteOfTheNewContainerKeepsTheOldFile)
{
    PluggedFx3 plugged;
    const auto path = dir_.file("fw.bin");
    const auto image = testsupport::randomBytes(4000, 3);
    writeFile(path, image);
    // A file size limit makes the new file's write fail part way, also for root.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered. The hard limit stays, so the saved value can be set again
    // without privileges.
    rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The new container would need 4054 bytes and is stopped at 1000. Limit and signal handler are
    // restored before the first check, so that a failure report is not cut off by them.
    const auto outcome = run("-wv " + path + " 1.2.3.4");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(outcome.result, -1);
    EXPECT_TRUE(contains(outcome.printed, "ERROR: Could not write")) << outcome.printed;
    EXPECT_EQ(readFile(path), image);
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"fw.bin"});
}

TEST_F(Flasher, Fx3BootAreaHoldsTheImageAtZeroAndItsInfoBlockAt0x300000)
{
    PluggedFx3 plugged;
    const auto image = fx3Image(140000, 4); // two sectors and a bit
    const auto path = containerFile("fx3.img", {1, 2, 3, 4}, image);
    const auto outcome = run("-w -t FX3_BOOT " + path + " --skip -r -t FX3_BOOT");
    ASSERT_EQ(outcome.result, 0) << outcome.printed;

    auto& flash = plugged.board->flash();
    // Sectors are 65536 bytes, so the info block at 0x300000 lies in sector 48, which is erased
    // first. The image of 140000 bytes reaches past 2 * 65536 = 131072 and therefore needs sectors
    // 0, 1 and 2.
    EXPECT_EQ(flash.eraseLog(), (std::vector<unsigned>{48, 0, 1, 2}));
    EXPECT_EQ(flash.read(0, image.size()), image);
    // Four 16-bit version numbers, then the image size: 140000 is 0x000222E0, stored as E0 22 02
    // 00. The FF after these twelve bytes shows that nothing was written behind the block.
    EXPECT_EQ(flash.read(0x300000, 13), (Bytes{1, 0, 2, 0, 3, 0, 4, 0, 0xE0, 0x22, 0x02, 0x00, 0xFF}));
    EXPECT_TRUE(contains(outcome.printed, "Erasing FX3 Info Sectors\n\rErasing: 0%\rErasing flash: 100%\n"
                                          "Erasing FX3 image Sectors\n\rErasing: 0%\rErasing: 33%\rErasing: 66%\r"
                                          "Erasing flash: 100%\nWriting image...\n"))
        << outcome.printed;
    // The info block goes last, after the image has been read back.
    const auto imageLine = outcome.printed.find("Writing image...\n");
    const auto infoLine = outcome.printed.find("Writing version info...\n");
    ASSERT_NE(infoLine, std::string::npos) << outcome.printed;
    EXPECT_LT(imageLine, infoLine);
    EXPECT_NE(outcome.printed.find("Reading from flash: 100%", imageLine), std::string::npos) << "the image was not verified";
    EXPECT_TRUE(contains(outcome.printed, "Fx3 version: \nMajor Version:1\nMinor Version:2\nPatch Version:3\n"
                                          "Last number Version:4\nFx3 firmware size: 140000\n"));
    // Every request the flasher made was one the emulated board accepts.
    EXPECT_EQ(plugged.board->requests().refused, 0u) << plugged.board->requests().lastRefusal;
}

TEST_F(Flasher, FpgaBootInfoBlockSpansTwoSectorsAndTheImageReadsBackWhole)
{
    PluggedFx3 plugged;
    // An older image filled both sectors: programming only clears bits, so every byte
    // written now must have been erased first.
    plugged.board->flash().program(0x3F0000, Bytes(0x20000, 0x00));
    // 196731 bytes, or 0x3007B. Starting at 0x400100, the last byte lies at 0x43017A.
    const auto image = testsupport::randomBytes(3 * 65536 + 123, 5);
    const auto path = containerFile("fpga.bin", {2, 0, 1, 9}, image);
    const auto outcome = run("-w -t FPGA_BOOT " + path + " --skip -r -t FPGA_BOOT");
    ASSERT_EQ(outcome.result, 0) << outcome.printed;

    auto& flash = plugged.board->flash();
    // The image's last byte lies in sector 67.
    EXPECT_EQ(flash.eraseLog(), (std::vector<unsigned>{63, 64, 65, 66, 67}));
    const Bytes info{2, 0, 0, 0, 1, 0, 9, 0, 0x01, 0x7B, 0x00, 0x03, 0x00};
    EXPECT_EQ(flash.read(0x3FFFFB, 13), info);
    // These are the eleven bytes right before the info block. They were programmed to 00 above, so
    // FF here can only come from the erase.
    EXPECT_EQ(flash.read(0x3FFFF0, 11), Bytes(11, 0xFF)) << "the rest of sector 63 is erased";
    EXPECT_EQ(flash.read(0x400100, image.size()), image);
    EXPECT_TRUE(contains(outcome.printed, "FPGA version: \nMajor Version:2\nMinor Version:0\nPatch Version:1\n"
                                          "Last number Version:9\nFPGA_Firmware size: 196731\n"));

    // Read back through the board's own requests, byte for byte.
    auto fx3 = plugged.openFx3();
    // Keeps what the read prints out of the test's own output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(fx3->readSpiFlash(static_cast<int>(image.size()), 0x400100), image);
    testing::internal::GetCapturedStdout();
}

TEST_F(Flasher, TheStoredVersionIsComparedByteByByte)
{
    const auto image = testsupport::randomBytes(1000, 6);
    const Bytes erased(8, 0xFF);
    const struct {
        Bytes stored;
        std::array<std::uint16_t, 4> fresh;
        bool skip;
        bool accepted;
    } cases[] = {
        {erased, {1, 2, 3, 4}, false, false},
        {erased, {1, 2, 3, 4}, true, true},
        {erased, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, false, true},
        {{1, 0, 10, 0, 0, 0, 0, 0}, {2, 0, 0, 0}, false, false}, // 2.0.0.0 after 1.10.0.0
        {{1, 0, 2, 0, 3, 0, 4, 0}, {1, 2, 3, 4}, false, true},
        {{1, 0, 2, 0, 3, 0, 4, 0}, {1, 2, 3, 5}, false, true},
        {{1, 0, 2, 0, 3, 0, 4, 0}, {1, 2, 2, 9}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.fresh) + (c.skip ? " --skip" : ""));
        PluggedFx3 plugged;
        // A fresh board already reads as FF, so the erased cases need nothing stored.
        if (c.stored != erased) storeVersion(plugged, 0x3FFFFB, c.stored);
        // Taken after storeVersion, so the bytes stored in preparation are not mistaken for writes
        // of the run.
        const auto programmedBefore = plugged.board->flash().bytesProgrammed();
        const auto path = containerFile("fpga.bin", c.fresh, image);
        const auto outcome = run("-w -t FPGA_BOOT " + path + (c.skip ? " --skip" : ""));
        EXPECT_EQ(outcome.result, c.accepted ? 0 : -1);
        if (c.accepted) {
            EXPECT_EQ(plugged.board->flash().read(0x400100, image.size()), image);
        } else {
            EXPECT_TRUE(contains(outcome.printed,
                                 "The firmware version to be programed is lower than the current one in flash\n"));
            // After a refusal the older firmware must still be whole, so neither an erase nor a
            // write may have happened.
            EXPECT_TRUE(plugged.board->flash().eraseLog().empty());
            EXPECT_EQ(plugged.board->flash().bytesProgrammed(), programmedBefore);
        }
    }
}

TEST_F(Flasher, BadImagesAreRefusedBeforeTheFlashIsTouched)
{
    const auto image = testsupport::randomBytes(4096, 7);
    const auto good = container({1, 0, 0, 0}, image);
    const auto fx3Good = container({1, 0, 0, 0}, fx3Image(4096, 8));
    // Each copy from here on breaks one thing in an otherwise valid container, so that a refusal
    // can be traced to a single check.
    auto corrupted = good;
    // Byte 2000 of the image, behind the 54 header bytes. The digest in the header no longer fits
    // it.
    corrupted[54 + 2000] ^= 0x01;
    auto badDigest = good;
    // Offset 30 lies inside the digest text. The replacement is always a different character and
    // still a hex digit, so only the comparison with the image can fail.
    badDigest[30] = badDigest[30] == 'a' ? 'b' : 'a';
    auto longer = good;
    // Offset 18 is the lowest byte of the size: 4096 is stored as 00 10 00 00, so adding one gives
    // 4097 without a carry.
    longer[18] += 1; // announces one byte more than the file holds
    auto wrongType = good;
    wrongType[8] = 2;
    auto wrongSize = good;
    wrongSize[9] = 53;
    auto notTagged = good;
    notTagged[0] = 'V';
    // The truncated file keeps 4150 - 100 = 4050 bytes, of which 54 are header, leaving 3996. The
    // two oversized images are one byte too long: 0x300000 is 3145728, where the FX3 info block
    // begins, and 0x1000000 - 0x400100 is 12582656. The last two rows carry contents that suit
    // their area, so only the file extension is wrong.
    const struct {
        const char* name;
        const char* target;
        const char* file;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"an image byte flipped", "FPGA_BOOT", "fw.bin", corrupted, "does not match the digest"},
        {"a digest character changed", "FPGA_BOOT", "fw.bin", badDigest, "does not match the digest"},
        {"a truncated container", "FPGA_BOOT", "fw.bin", slice(good, 0, good.size() - 100), "announces an image of 4096 bytes but the file holds 3996"},
        {"a size larger than the file", "FX3_BOOT", "fw.img", longer, "announces an image of 4097"},
        {"header type 2", "FPGA_BOOT", "fw.bin", wrongType, "not of type 1"},
        {"header size 53", "FPGA_BOOT", "fw.bin", wrongSize, "not of type 1"},
        {"no tag", "FPGA_BOOT", "fw.bin", notTagged, "ERROR: Insert a valid file\n"},
        {"only a header", "FPGA_BOOT", "fw.bin", slice(good, 0, 53), "ERROR: Insert a valid file\n"},
        {"an empty image", "FPGA_BOOT", "fw.bin", container({1, 0, 0, 0}, {}), "holds no image"},
        {"an FX3 image without CY", "FX3_BOOT", "fw.img", good, "does not begin with CY"},
        {"an FX3 image into its info block", "FX3_BOOT", "fw.img", container({1, 0, 0, 0}, fx3Image(0x300001, 9)),
         "does not fit the FX3 boot area of 3145728 bytes"},
        {"an FPGA image past the end of flash", "FPGA_BOOT", "fw.bin",
         container({1, 0, 0, 0}, testsupport::randomBytes(0x1000000 - 0x400100 + 1, 10)),
         "does not fit the FPGA boot area of 12582656 bytes"},
        {"an image file for the FPGA area", "FX3_BOOT", "fw.bin", fx3Good, "ERROR: The file has not a valid extension\n"},
        {"a bit file for the FX3 area", "FPGA_BOOT", "fw.img", good, "ERROR: The file has not a valid extension\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluggedFx3 plugged;
        plugged.board->recordTransfers(true);
        const auto path = dir_.file(c.file);
        writeFile(path, c.bytes);
        // With --skip the version comparison cannot be what refuses the file.
        const auto outcome = run(std::string("-w -t ") + c.target + " " + path + " --skip");
        EXPECT_EQ(outcome.result, -1);
        EXPECT_TRUE(contains(outcome.printed, c.message)) << outcome.printed;
        EXPECT_TRUE(untouched(plugged));
        // Looks at the requests that were sent, not just at their effect on the flash, so an erase
        // or write request without effect is noticed too.
        for (const auto& transfer : plugged.board->takeTransferRecord())
            EXPECT_FALSE(transfer.setup.request == 0xB0 || transfer.setup.request == 0xB1) << "flash was erased or written";
        std::filesystem::remove(path);
    }
    PluggedFx3 plugged;
    std::filesystem::create_directory(dir_.file("folder.bin"));
    // A FIFO with no writer would block an ordinary open for ever.
    ASSERT_EQ(::mkfifo(dir_.file("pipe.bin").c_str(), 0600), 0);
    for (const auto& path : {dir_.file("gone.bin"), dir_.file("folder.bin"), dir_.file("pipe.bin")}) {
        const auto outcome = run("-w -t FPGA_BOOT " + path + " -dh " + path);
        EXPECT_EQ(outcome.result, -1);
        EXPECT_TRUE(contains(outcome.printed, "Not a valid file read:" + path + "\n")) << outcome.printed;
        EXPECT_EQ(run("-dh " + path).result, -1);
    }
    // The reading function refuses the FIFO by itself, so this does not depend on how a command
    // handles it.
    EXPECT_THROW(util::readFirmwareImage(dir_.file("pipe.bin")), std::invalid_argument);
    EXPECT_TRUE(untouched(plugged));
}

TEST_F(Flasher, AWriteThatFailsHalfWayIsAFailureAndNothingFollowsIt)
{
    // 40 chunks of 2048 bytes; when the 21st fails, 20 chunks or 40960 bytes have gone through.
    const auto image = testsupport::randomBytes(40 * 2048, 11);
    const auto path = containerFile("fpga.bin", {1, 0, 0, 0}, image);
    const struct {
        const char* what;
        emulation::FaultSwitch fault;
        std::uint8_t request;
        const char* error;
    } cases[] = {
        // The 21st chunk of the image, half way.
        {"image write", {TransferKind::control, 0xB1, 0, Fault::failure, 21, 1}, 0xB1,
         "Program Flash failed 2: impossibile to send write control transfer"},
        // The image's read-back, after the stored version was read.
        {"read-back", {TransferKind::control, 0xB2, 0, Fault::failure, 1, 1}, 0xB2,
         "Program Flash failed: impossibile to send read control transfer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PluggedFx3 plugged;
        plugged.board->recordTransfers(true);
        plugged.board->setFault(c.fault);
        // Calls flashFirmware directly, because run discards the output when an exception passes
        // through, and this test needs both the exception and the text.
        testing::internal::CaptureStdout();
        try {
            flasher::flashFirmware("-w -t FPGA_BOOT " + path + " --skip -r -t FPGA_BOOT");
            ADD_FAILURE() << "reported as done";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        const auto printed = testing::internal::GetCapturedStdout();
        // The -r at the end of the line would print this text. The exception has to end the whole
        // line, not just the -w command.
        EXPECT_FALSE(contains(printed, "FPGA version")) << "a later command ran";
        const auto record = plugged.board->takeTransferRecord();
        ASSERT_FALSE(record.empty());
        // The failed request is the last one on record, so nothing was sent to the board after it.
        EXPECT_EQ(record.back().setup.request, c.request);
        EXPECT_EQ(record.back().result, usb::TransferFailed);
        EXPECT_FALSE(plugged.board->claimed()) << "the board stays open after the failure";
        // An image that is not known whole under an erased info block: the area does not look valid.
        EXPECT_EQ(plugged.board->flash().read(0x3FFFFB, 13), Bytes(13, 0xFF));
        EXPECT_FALSE(contains(printed, "Writing version info...")) << printed;
    }
}

TEST_F(Flasher, WaitsOnABusyOrSilentBoardAreBounded)
{
    const auto path = containerFile("fpga.bin", {1, 0, 0, 0}, testsupport::randomBytes(100, 12));
    {
        PluggedFx3 plugged;
        // Far more polls than fit into the 20 ms set below, so the time limit ends the wait and
        // not the board.
        plugged.board->setBusyPolls(1000000000);
        auto settings = flasher::settings();
        settings.statusWaitLimit = 20ms;
        flasher::setSettings(settings);
        EXPECT_THROW(run("-w -t FPGA_BOOT " + path + " --skip"), std::runtime_error);
        // Sector 63 holds the start of the info block and is erased first. The wait after it
        // fails, so no further sector may follow.
        EXPECT_EQ(plugged.board->flash().eraseLog(), std::vector<unsigned>{63}) << "went on while busy";
    }
    {
        PluggedFx3 plugged;
        // Here the status request gets no answer at all, so requestTimeout has to end the wait; a
        // limit on repeated polls would not be reached while the first one hangs.
        plugged.board->setFault({TransferKind::control, 0xA5, -1, Fault::silence});
        auto settings = flasher::settings();
        settings.requestTimeout = 20ms;
        flasher::setSettings(settings);
        try {
            run("-w -t FPGA_BOOT " + path + " --skip");
            ADD_FAILURE() << "reported as done";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Get fx3 status failed: impossible to send read control transfer");
        }
    }
}

TEST_F(Flasher, LoadsTheFpgaFromAContainerOfAnyName)
{
    PluggedFx3 plugged;
    const auto image = testsupport::randomBytes(10000, 13);
    // The name has no extension. The boot areas insist on .bin or .img, but loading the FPGA
    // directly does not.
    const auto path = containerFile("bitstream", {1, 0, 0, 0}, image);
    const auto outcome = run("-w -t FPGA " + path);
    ASSERT_EQ(outcome.result, 0) << outcome.printed;
    EXPECT_TRUE(contains(outcome.printed, "-w\nProgramming FPGA.... done\n"));
    // Only the image is sent; the 54 header bytes stay behind.
    EXPECT_EQ(plugged.board->fpga().lastBitstream, image);
    EXPECT_TRUE(untouched(plugged));

    auto damaged = container({1, 0, 0, 0}, image);
    // Changes the last byte of the image, so the whole image has to be checked against the digest
    // before loading starts.
    damaged.back() ^= 0x80;
    writeFile(path, damaged);
    EXPECT_EQ(run("-w -t FPGA " + path).result, -1);
    // The count is still 1 from the successful load above.
    EXPECT_EQ(plugged.board->fpga().programsStarted, 1u) << "a damaged bitstream reached the FPGA";
}

TEST_F(Flasher, CommandLinesThatAreWrongEndTheRunWithTheirMessage)
{
    PluggedFx3 plugged;
    const auto path = containerFile("fw.bin", {1, 0, 0, 0}, testsupport::randomBytes(100, 14));
    // The output is compared whole, so it also shows that nothing after the faulty command ran:
    // the -r behind -x prints nothing. Each command is echoed before its error, except for a lone
    // -dh, which does not run and leaves the result at 0.
    const struct {
        std::string line;
        int result;
        std::string printed;
    } cases[] = {
        {"-x " + path + " -r -t FPGA_BOOT", -1, "-x\nInsert Valid Command\n"},
        {"-w FPGA_BOOT " + path, -1, "-w\nERROR: No target specified \n"},
        {"-w -t FLASH " + path, -1, "-w\nNo device specified \n"},
        {"-r FX3_BOOT", -1, "-r\nERROR No target specified \n"},
        {"-r -t FLASH", -1, "-r\nERROR No device specified \n"},
        {"-w -t", -1, "-w\nERROR: -w -t lacks an argument\n"},
        {"-dh", 0, ""}, // a command with nothing after it never runs
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto outcome = run(c.line);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.printed, c.printed);
    }
    EXPECT_TRUE(untouched(plugged));
    EXPECT_EQ(plugged.board->fpga().programsStarted, 0u);
}

TEST_F(Flasher, AmongSeveralBoardsOnlyAReadableChoiceIsFlashed)
{
    const auto image = testsupport::randomBytes(500, 15);
    const auto path = containerFile("fw.bin", {1, 0, 0, 0}, image);
    const std::string listing = "Please Select DevKit to programm\n";
    // No input at all, a letter, a number with a letter behind it, a negative number, a number
    // past the two boards 0 and 1, and an empty line.
    for (const char* input : {"", "x\n", "1x\n", "-1\n", "2\n", "\n"}) {
        SCOPED_TRACE(input);
        PluggedFx3 first("A"), second("B");
        // str replaces the text but leaves the end-of-file and failure flags of the last read set.
        // Without clear the new input would not be read.
        choice_.clear();
        choice_.str(input);
        const auto outcome = run("-w -t FPGA_BOOT " + path + " --skip");
        EXPECT_EQ(outcome.result, -1);
        EXPECT_TRUE(contains(outcome.printed, "Error that number is not valid\n")) << outcome.printed;
        EXPECT_TRUE(untouched(first));
        EXPECT_TRUE(untouched(second));
    }
    {
        // The other product id puts `second` at number 0 in the list, so the answer 1 means
        // `first`, although that board was plugged in earlier. The blanks around the 1 are
        // accepted.
        PluggedFx3 first("A"), second("B", 0x7E, 0x5BC1);
        choice_.clear();
        choice_.str(" 1 \n");
        const auto outcome = run("-w -t FPGA_BOOT " + path + " --skip");
        ASSERT_EQ(outcome.result, 0) << outcome.printed;
        // The dev kit's product id is listed first.
        EXPECT_TRUE(contains(outcome.printed, listing + "DevKit:0\nBus number:256\nDevice address:" +
                                                  std::to_string(second.board->deviceAddress()) + "\nDevKit:1\n"));
        EXPECT_EQ(first.board->flash().read(0x400100, image.size()), image);
        EXPECT_TRUE(untouched(second));
    }
    {
        // Without a terminal nobody can choose: nothing is read and nothing flashed.
        auto settings = flasher::settings();
        // With no stream set, the choice would come from standard input. It is pointed at
        // /dev/null, so that the test also sees no terminal when it is started from one.
        settings.boardChoice = nullptr;
        flasher::setSettings(settings);
        // Keeps the real standard input, which is put back before the checks so that later tests
        // find it as it was.
        const int savedInput = ::dup(STDIN_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        ASSERT_GE(null, 0);
        ::dup2(null, STDIN_FILENO);
        PluggedFx3 first("A"), second("B");
        const auto outcome = run("-w -t FPGA_BOOT " + path + " --skip");
        ::dup2(savedInput, STDIN_FILENO);
        ::close(savedInput);
        ::close(null);
        EXPECT_EQ(outcome.result, -1);
        EXPECT_TRUE(contains(outcome.printed, "no terminal to choose one")) << outcome.printed;
        EXPECT_TRUE(untouched(first));
        EXPECT_TRUE(untouched(second));
    }
}

TEST_F(Flasher, OneLineWrapsWritesAndReadsBack)
{
    PluggedFx3 plugged;
    const auto image = testsupport::randomBytes(9000, 16);
    const auto path = dir_.file("fw.bin");
    writeFile(path, image);
    // The commands run from left to right, so -w already reads the container that -wv has just
    // made from the raw image in the same file.
    const auto outcome = run("-wv " + path + " 3.1.4.1 -w -t FPGA_BOOT " + path + " --skip -dh " + path);
    ASSERT_EQ(outcome.result, 0) << outcome.printed;
    EXPECT_EQ(plugged.board->flash().read(0x3FFFFB, 8), (Bytes{3, 0, 1, 0, 4, 0, 1, 0}));
    EXPECT_EQ(plugged.board->flash().read(0x400100, image.size()), image);
    // The same version again passes the check; a lower one does not.
    EXPECT_EQ(run("-w -t FPGA_BOOT " + path).result, 0);
    EXPECT_EQ(run("-wv " + path + " 3.1.4.0 -w -t FPGA_BOOT " + path).result, -1);
}

} // namespace
