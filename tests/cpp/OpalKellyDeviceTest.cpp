// The Opal Kelly device against an emulated module: configuration from bit files, the
// wire copies, the block pipes, their refusals and the module's failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "EmulatedOpalKelly.hpp"
#include "LogCapture.hpp"
#include "opalkelly/OpalKellyDevice.hpp"

using emulation::Fault;
using emulation::TransferKind;
using emulation::TransferRecord;
using testsupport::PluggedOpalKelly;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A bit file in the test's own temporary directory, removed with it.
struct BitFile {
    std::filesystem::path path;
    explicit BitFile(const Bytes& bytes)
    {
        // The running test's name goes into the file name, so a BitFile can only be made while a
        // test runs: outside one, current_test_info() is null.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id, test name and counter together keep the names apart, both for two files of
        // one test and for test processes that run at the same time.
        path = std::filesystem::temp_directory_path() /
               ("ostrel-" + std::to_string(getpid()) + "-" + test->name() + "-" + std::to_string(counter++) + ".bit");
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // whole file is on the disk before a test hands its path to the device.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    ~BitFile() { std::filesystem::remove(path); }
    // Shared by all BitFiles of the process and never reset, so a second file in the same test
    // gets another name instead of overwriting the first.
    static inline int counter = 0;
};

// A header of `header` bytes without 0xFF, then a bitstream of `stream` bytes that
// starts with 0xFF.
std::pair<Bytes, Bytes> bitFile(std::size_t header, std::size_t stream)
{
    Bytes file;
    // The remainder keeps header bytes between 0 and 199, so however long the header is, the first
    // 0xFF of the file is the bitstream's own first byte.
    for (std::size_t i = 0; i < header; ++i) file.push_back(static_cast<std::uint8_t>(i % 200));
    // The start byte is there whatever `stream` says, so `stream` must be at least 1 for the
    // length to be right.
    Bytes bitstream{0xFF};
    // The product wraps at 256, so 0xFF comes back inside longer streams: i = 73 gives 511, which
    // is stored as 0xFF. A reader that started anywhere but at the first 0xFF would lose bytes.
    for (std::size_t i = 1; i < stream; ++i) bitstream.push_back(static_cast<std::uint8_t>(i * 7));
    file.insert(file.end(), bitstream.begin(), bitstream.end());
    // The file goes to the device; the bare bitstream is what the module should hold afterwards.
    return {file, bitstream};
}

// Control transfers are told apart by their request code and the other kinds by their endpoint, so
// one argument serves for both. The kind is compared first, so a request code is never matched
// against an endpoint of the same number.
std::size_t count(const std::vector<TransferRecord>& record, TransferKind kind, std::uint8_t codeOrEndpoint)
{
    std::size_t n = 0;
    for (const auto& t : record)
        n += t.kind == kind && (kind == TransferKind::control ? t.setup.request : t.endpoint) == codeOrEndpoint;
    return n;
}

// A temporary directory of the test's own, removed with what it holds.
struct Scratch {
    std::filesystem::path dir;
    Scratch()
    {
        std::string name = (std::filesystem::temp_directory_path() / "ostrel-bits-XXXXXX").string();
        // mkdtemp writes the final name over the six X's in place, which is why the string is not
        // const. If it fails, the constructor throws, the destructor does not run and nothing is
        // left to remove.
        if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a temporary directory");
        dir = name;
    }
    ~Scratch()
    {
        // The overload with an error code does not throw: an exception leaving a destructor would
        // end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // A file of `size` bytes whose byte `at` is 0xFF, the rest holes (zeros) that take
    // no room on the disk.
    std::string sparse(const std::string& name, std::uint64_t size, std::uint64_t at) const
    {
        // `at` must be below `size`, since the resize at the end would otherwise cut the 0xFF off
        // again.
        const auto path = (dir / name).string();
        std::ofstream out(path, std::ios::binary);
        // Writing one byte at this offset makes the file at + 1 bytes long, with zeros before it;
        // the resize then adds the zeros behind it.
        out.seekp(static_cast<std::streamoff>(at));
        out.put(static_cast<char>(0xFF));
        // Closing flushes the byte, so it is in the file before the resize and before anyone reads
        // it.
        out.close();
        std::filesystem::resize_file(path, size);
        return path;
    }
};

// Each test gets a fresh fixture, so faults, counts and wire values of one test do not reach the
// next.
struct OpalKelly : ::testing::Test {
    PluggedOpalKelly board;
    // Declared after the board because it is opened from it; members are destroyed in reverse
    // order, so the device goes while its emulated module still exists.
    std::unique_ptr<opalkelly::OpalKellyDevice> device = board.open();

    // Taking the record also empties it while recording goes on, so a test can take twice and
    // compare what happened before and after the first take.
    std::vector<TransferRecord> transfers() { return board.module.takeTransferRecord(); }
};

} // namespace

TEST(OpalKellyBitFile, ConfigurationDataStartsAtTheFirstFFWithEveryByteExpanded)
{
    const auto [file, bitstream] = bitFile(100, 1000);
    const BitFile bit(file);
    const Bytes data = opalkelly::readConfigBytesFromBitFile(bit.path);
    // Each of the 1000 bitstream bytes becomes a group of four; the 100 header bytes leave no
    // trace.
    ASSERT_EQ(data.size(), 4000u);
    for (std::size_t i = 0; i < bitstream.size(); ++i) {
        const Bytes group(data.begin() + static_cast<std::ptrdiff_t>(4 * i),
                          data.begin() + static_cast<std::ptrdiff_t>(4 * i + 4));
        // The byte sits second in its group, between zeros.
        ASSERT_EQ(group, (Bytes{0, bitstream[i], 0, 0})) << "byte " << i;
    }

    const Bytes setup = opalkelly::generateFlashSetupBytes(4000);
    ASSERT_EQ(setup.size(), 4096u);
    // The data length stands in bytes 8 to 11, lowest byte first: 4000 is 0x0FA0, so A0 0F 0 0.
    EXPECT_EQ(Bytes(setup.begin(), setup.begin() + 12), (Bytes{0x3D, 0x7C, 0x09, 0xBE, 0, 0, 0, 0, 0xA0, 0x0F, 0, 0}));
    EXPECT_TRUE(std::all_of(setup.begin() + 12, setup.end(), [](std::uint8_t b) { return b == 0; }));

    // 0xFE is one bit away from the start byte, so a search that tested only some bits would find
    // a start here.
    const BitFile noStart(Bytes(500, 0xFE));
    EXPECT_TRUE(opalkelly::readConfigBytesFromBitFile(noStart.path).empty());
    EXPECT_TRUE(opalkelly::readConfigBytesFromBitFile("/nonexistent/ostrel.bit").empty());
    // The start byte is also the last byte of the file: the data is then a single group, not
    // empty.
    const BitFile justFF(Bytes{1, 2, 0xFF});
    EXPECT_EQ(opalkelly::readConfigBytesFromBitFile(justFF.path), (Bytes{0, 0xFF, 0, 0}));
}

// A FIFO without a writer would block an ordinary open for ever and /dev/zero would
// read for ever; a file above the largest bit file is refused on its size, unread.
TEST_F(OpalKelly, WhatIsNoRegularFileOrAboveTheLargestBitFileIsRefusedAtOnceWithALogLine)
{
    const Scratch scratch;
    const auto pipe = (scratch.dir / "pipe.bit").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // One byte above the limit and with 0xFF at the very front, so it has a valid start and only
    // its size can be the reason for the refusal.
    const auto over = scratch.sparse("over.bit", opalkelly::maxBitFileBytes + 1, 0);
    const std::pair<std::string, std::string> cases[] = {
        {pipe, "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {scratch.dir.string(), "is not a regular file"},
        {over, "is larger than 67108864 bytes"},
        {(scratch.dir / "gone.bit").string(), "cannot be opened: No such file or directory"},
    };
    testsupport::LogCapture log("opalkelly::OpalKellyDevice");
    board.module.recordTransfers(true);
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(opalkelly::readConfigBytesFromBitFile(path).empty());
        EXPECT_FALSE(device->configure(path));
        const std::string line = "the bit file \"" + path + "\" is refused: it " + reason;
        std::size_t seen = 0;
        // The log is not emptied between cases, so lines are matched by their full text, which
        // holds the path; the comparison yields 0 or 1 and is summed.
        for (const auto& logged : log.lines()) seen += logged.message == line && logged.priority == log4cpp::Priority::ERROR;
        // One line from reading the file directly and one from configure(): both ways in give the
        // same reason.
        EXPECT_EQ(seen, 2u);
    }
    EXPECT_TRUE(transfers().empty());
    EXPECT_EQ(board.module.account().configurationsStarted, 0u);

    // The largest bit file is taken whole.
    const auto largest = scratch.sparse("largest.bit", opalkelly::maxBitFileBytes, 100);
    // The limit itself is still allowed. This reader returns the bitstream unexpanded, so the size
    // is the file's less the 100 bytes before the 0xFF.
    EXPECT_EQ(opalkelly::readBitstreamFromBitFile(largest).size(), opalkelly::maxBitFileBytes - 100);
}

// A client's path of megabytes is refused on its length, and its line shows no more
// than the first 200 bytes of it, escaped, and its length.
TEST_F(OpalKelly, APathOfMegabytesIsRefusedOnItsLengthInOneBoundedLine)
{
    testsupport::LogCapture log("opalkelly::OpalKellyDevice");
    board.module.recordTransfers(true);
    // 5 bytes of "/tmp/" and 8 << 20 = 8388608 escape characters make the 8388613 bytes that the
    // log line states.
    const std::string path = "/tmp/" + std::string(8 << 20, '\x1b');
    EXPECT_FALSE(device->configure(path));
    std::string shown = "/tmp/";
    // The 200 bytes shown are counted before escaping: 5 for "/tmp/" leave 195, each written out
    // as four characters. A raw escape character in the log could drive a terminal.
    for (int i = 0; i < 195; ++i) shown += "\\x1b";
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message,
              "the bit file \"" + shown + "... (8388613 bytes)\" is refused: it has a path longer than 4095 bytes");
    EXPECT_TRUE(transfers().empty());
}

TEST(OpalKellyPipeSetup, TheTemplateCarriesLengthBlockSizeAndAddress)
{
    const auto setup = opalkelly::makePipeSetup(0x4000, 0x0400, 0xA0);
    // Numbers are stored lowest byte first: the length 0x4000 begins at byte 0, the block size
    // 0x0400 at byte 4, and the address is byte 14.
    EXPECT_EQ(Bytes(setup.begin(), setup.end()),
              (Bytes{0x00, 0x40, 0, 0, 0x00, 0x04, 0x0C, 0, 0, 0, 1, 0, 0, 0, 0xA0, 0,
                     0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(OpalKelly, ConfigureSendsTheSetupThenTheDataInSixteenKiBTransfers)
{
    const auto [file, bitstream] = bitFile(64, 5000); // 20,000 bytes expanded
    const BitFile bit(file);
    board.module.recordTransfers(true);
    EXPECT_TRUE(device->configure(bit.path));
    EXPECT_EQ(board.plugged.configurationCount(), 1);
    // The module reports the bitstream with the expansion undone, so it is compared with the 5000
    // original bytes, not with the 20,000 sent.
    EXPECT_EQ(board.plugged.lastBitstream(), bitstream);
    EXPECT_EQ(board.module.account().refused, 0u) << board.module.account().lastRefusal;

    const auto record = transfers();
    // One set-up and two data transfers, since 20,000 bytes are 16,384 and a rest of 3,616.
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[0].kind, TransferKind::control);
    EXPECT_EQ(record[0].setup.requestType, 0x40);
    EXPECT_EQ(record[0].setup.request, 0xC0);
    EXPECT_EQ(record[0].setup.value, 1);
    EXPECT_EQ(record[0].length, 4096u);
    // The announced length is that of the expanded data: 20,000 is 0x4E20, lowest byte first.
    EXPECT_EQ(Bytes(record[0].head.begin() + 8, record[0].head.begin() + 12), (Bytes{0x20, 0x4E, 0, 0}));
    EXPECT_EQ(record[1].endpoint, 0x01);
    EXPECT_EQ(record[1].length, 16384u);
    EXPECT_EQ(record[2].endpoint, 0x01);
    EXPECT_EQ(record[2].length, 20000u - 16384u);
}

// Loading a bit file sends what loading its whole configuration data sends, transfer
// by transfer: the module checks every byte's expansion and keeps the bitstream.
TEST_F(OpalKelly, ConfigureSendsTheSameTransfersAsTheWholeConfigurationData)
{
    // Only lengths are compared between the two records; the content is covered by the bitstream
    // the module kept and by the head of the set-up.
    const auto lengths = [](const std::vector<TransferRecord>& record) {
        std::vector<std::size_t> n;
        for (const auto& t : record) n.push_back(t.length);
        return n;
    };
    // The sizes sit around the transfer limit of 16,384 bytes, which is 4096 expanded bytes: 4095
    // gives one transfer of 16,380, 4096 one full transfer, 4097 a second one of just 4 bytes, and
    // 10,000 two full ones and 7,232.
    for (const std::size_t stream : {std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097},
                                     std::size_t{10000}}) {
        SCOPED_TRACE(stream);
        const auto [file, bitstream] = bitFile(37, stream);
        const BitFile bit(file);
        board.module.recordTransfers(true);
        ASSERT_TRUE(opalkelly::opkFlashDevice(device->usbDevice(), opalkelly::readConfigBytesFromBitFile(bit.path),
                                              std::chrono::milliseconds(0)));
        ASSERT_EQ(board.plugged.lastBitstream(), bitstream);
        const auto whole = transfers();
        ASSERT_TRUE(device->configure(bit.path));
        EXPECT_EQ(board.plugged.lastBitstream(), bitstream);
        const auto streamed = transfers();
        EXPECT_EQ(lengths(streamed), lengths(whole));
        // Fatal on purpose: the next check reads the first element, which an empty record does not
        // have.
        ASSERT_FALSE(streamed.empty());
        EXPECT_EQ(streamed[0].head, whole[0].head) << "the set-up announces the same length";
        EXPECT_EQ(board.module.account().refused, 0u) << board.module.account().lastRefusal;
    }
}

TEST_F(OpalKelly, ABitFileThatCannotBeReadOrHasNoStartLeavesTheFpgaUntouched)
{
    const BitFile noStart(Bytes(100, 0x12));
    board.module.recordTransfers(true);
    EXPECT_FALSE(device->configure(noStart.path));
    EXPECT_FALSE(device->configure("/nonexistent/ostrel.bit"));
    EXPECT_FALSE(device->configure(""));
    // The file is judged before the first transfer. Even a lone set-up would show here, and it
    // would already have begun a configuration on the module.
    EXPECT_TRUE(transfers().empty());
    EXPECT_EQ(board.module.account().configurationsStarted, 0u);
}

// Each fault ends the configuration as a failure; a set-up that did not all arrive is
// not followed by data.
TEST_F(OpalKelly, AConfigurationThatDoesNotAllArriveIsAFailure)
{
    // 5000 bytes expand to 20,000, so a configuration that goes well has two data transfers; the
    // last case needs the second one to fail.
    const auto [file, bitstream] = bitFile(10, 5000);
    const BitFile bit(file);
    struct Case {
        TransferKind kind;
        std::uint8_t code;
        Fault fault;
        // How many matching transfers pass unharmed before the fault strikes.
        unsigned skip;
        // Data transfers that were begun, the faulty one included: a failure of the first counts
        // 1, a short second counts 2, and a bad set-up leaves 0.
        std::size_t dataTransfers;
    };
    for (const auto& c : std::vector<Case>{{TransferKind::control, 0xC0, Fault::shortTransfer, 0, 0},
                                           {TransferKind::control, 0xC0, Fault::failure, 0, 0},
                                           {TransferKind::bulk, 0x01, Fault::failure, 0, 1},
                                           {TransferKind::bulk, 0x01, Fault::shortTransfer, 1, 2}}) {
        board.module.clearFaults();
        // The -1 accepts any request value, and the last 1 lets the fault strike once.
        board.module.setFault({c.kind, c.code, -1, c.fault, c.skip, 1});
        board.module.recordTransfers(true);
        EXPECT_FALSE(device->configure(bit.path)) << int(c.code) << " fault " << int(c.fault);
        const auto record = transfers();
        EXPECT_EQ(count(record, TransferKind::bulk, 0x01), c.dataTransfers) << int(c.code) << " fault " << int(c.fault);
    }
    // The module counts completed configurations only, so four broken attempts leave the count at
    // zero.
    EXPECT_EQ(board.plugged.configurationCount(), 0);
    board.module.clearFaults();
    EXPECT_TRUE(device->configure(bit.path)) << "the module takes a whole configuration after failed ones";
    EXPECT_EQ(board.plugged.lastBitstream(), bitstream);
}

TEST_F(OpalKelly, WireIndicesOutsideTheirRangesAreIgnored)
{
    for (int i = 0; i < 32; ++i) device->wireInWrite(i, 0x1000u + static_cast<std::uint32_t>(i));
    // These come after the valid writes, so an index that wrapped around, 32 to wire 0 or -1 to
    // wire 31, would overwrite a value checked below.
    device->wireInWrite(32, 0xDEAD);
    device->wireInWrite(-1, 0xDEAD);
    // Writing a wire changes only the device's copy; this call moves all the words to the module.
    ASSERT_TRUE(device->updateWireIns());
    const auto ins = board.plugged.wireIns();
    for (int i = 0; i < 32; ++i) EXPECT_EQ(ins[static_cast<std::size_t>(i)], 0x1000u + static_cast<std::uint32_t>(i));

    // Every wire gets a value other than zero, so the zeros expected below, before the update and
    // for outside indices, cannot come from a real wire.
    for (int word = 0x20; word < 0x40; ++word) board.plugged.setWireOut(word, 0xA0000000u + static_cast<std::uint32_t>(word));
    EXPECT_EQ(device->wireOutRead(0x20), 0u) << "the copy changes only when read";
    ASSERT_TRUE(device->updateWireOuts());
    for (int word = 0x20; word < 0x40; ++word) EXPECT_EQ(device->wireOutRead(word), 0xA0000000u + static_cast<std::uint32_t>(word));
    // 31 and 64 are the direct neighbours of the valid range, 0x20 to 0x3F.
    for (const int outside : {31, 64, 0, -1}) EXPECT_EQ(device->wireOutRead(outside), 0u) << outside;
}

TEST_F(OpalKelly, WireTransfersThatMoveLessThanAllWordsFailAndChangeNoCopy)
{
    board.plugged.setWireOut(0x21, 7);
    ASSERT_TRUE(device->updateWireOuts());
    // The module now holds 9 and the copy 7, so the value read back tells whether a failed update
    // touched the copy.
    board.plugged.setWireOut(0x21, 9);
    for (const Fault fault : {Fault::shortTransfer, Fault::failure}) {
        board.module.setFault({TransferKind::control, 0xC3, -1, fault, 0, 1});
        EXPECT_FALSE(device->updateWireOuts());
        EXPECT_EQ(device->wireOutRead(0x21), 7u) << "a part of the words is not taken";

        device->wireInWrite(0, 5);
        board.module.setFault({TransferKind::control, 0xC2, -1, fault, 0, 1});
        EXPECT_FALSE(device->updateWireIns());
        // The 5 is in the device's copy only: neither a short nor a failed transfer changes the
        // module's wires, which still hold their initial zero.
        EXPECT_EQ(board.plugged.wireIns()[0], 0u);
    }
    // Each fault was set to strike once, so this update gets through and brings the 9 that was
    // waiting.
    EXPECT_TRUE(device->updateWireOuts());
    EXPECT_EQ(device->wireOutRead(0x21), 9u);
}

TEST_F(OpalKelly, PipeInAnnouncesEachChunkOfAtMostOneKiB)
{
    board.module.recordTransfers(true);
    // The block size of 16 does not set the chunk: 2048 bytes go out as two chunks of 1024, not as
    // 128 blocks.
    ASSERT_TRUE(device->writeToBlockPipeIn(0x80, 16, Bytes(2048, 0)));
    const auto record = transfers();
    ASSERT_EQ(record.size(), 4u);
    // Set-ups and data alternate, so records 0 and 2 announce what records 1 and 3 carry.
    for (const std::size_t i : {0u, 2u}) {
        EXPECT_EQ(record[i].kind, TransferKind::control);
        EXPECT_EQ(record[i].setup.request, 0xC6);
        EXPECT_EQ(record[i].setup.value, 0);
        EXPECT_EQ(record[i].length, 32u);
        // The announced length is the chunk's, 0x0400, not the 2048 bytes of the whole write;
        // block size 0x0010 and address 0x80 follow.
        EXPECT_EQ(record[i].head, (Bytes{0x00, 0x04, 0, 0, 0x10, 0x00, 0x0C, 0, 0, 0, 1, 0, 0, 0, 0x80, 0}));
        EXPECT_EQ(record[i + 1].kind, TransferKind::bulk);
        EXPECT_EQ(record[i + 1].endpoint, 0x02);
        EXPECT_EQ(record[i + 1].length, 1024u);
    }
    EXPECT_EQ(board.module.account().refused, 0u) << board.module.account().lastRefusal;
}

TEST_F(OpalKelly, PipeRequestsOutsideTheirRangesMakeNoTransfer)
{
    board.module.recordTransfers(true);
    EXPECT_FALSE(device->writeToBlockPipeIn(0x80, 16, Bytes(1000))) << "1000 is not a multiple of 16";
    // 0x7F lies just below the first pipe-in address, and 0xA0 is already a pipe-out.
    EXPECT_FALSE(device->writeToBlockPipeIn(0x7F, 1024, Bytes(1024)));
    EXPECT_FALSE(device->writeToBlockPipeIn(0xA0, 1024, Bytes(1024)));
    EXPECT_FALSE(device->writeToBlockPipeIn(0x80, 0, Bytes(1024)));
    // The length is a whole block, so the block size above 1024 is the only reason to refuse.
    EXPECT_FALSE(device->writeToBlockPipeIn(0x80, 1025, Bytes(1025)));
    EXPECT_TRUE(device->writeToBlockPipeIn(0x80, 1024, Bytes())) << "nothing to send";
    // Each request breaks one rule: an address on either side of the pipe-outs, a block size of
    // zero or above 16,384, a length that is no multiple of the block, or a length of zero or
    // less. An empty result stands for all of these, as it does for a failed read.
    for (const auto& [address, block, length] : std::vector<std::tuple<int, int, int>>{
             {0xC0, 1024, 1024}, {0x9F, 1024, 1024}, {0xA0, 0, 1024}, {0xA0, 16385, 16385},
             {0xA0, 16, 1000}, {0xA0, 1024, 0}, {0xA0, 1024, -1024}})
        EXPECT_TRUE(device->readFromBlockPipeOut(address, block, length).empty()) << address << " " << block << " " << length;
    EXPECT_TRUE(transfers().empty());
}

TEST_F(OpalKelly, PipeOutReadsFullBlocksEachStartingWithTheCredit)
{
    // 300 is 0x012C, so the credit word reads 2C 01 0 0 at the front of each block.
    board.plugged.setCreditWords(300);
    board.module.recordTransfers(true);
    const Bytes bytes = device->readFromBlockPipeOut(0xA0, 1024, 16384 + 2048);
    ASSERT_EQ(bytes.size(), 18432u);
    // 18,432 bytes are 18 blocks of 1024; the blocks past the sixteenth come from the second chunk
    // and must look the same.
    for (std::size_t b = 0; b < 18; ++b) {
        EXPECT_EQ(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(b * 1024),
                        bytes.begin() + static_cast<std::ptrdiff_t>(b * 1024 + 8)),
                  (Bytes{0x2C, 0x01, 0, 0, 0, 0, 0, 0}))
            << "block " << b << ": the credit, then no packet";
    }
    const auto record = transfers();
    ASSERT_EQ(record.size(), 4u) << "a chunk of 16 KiB, then the rest";
    // Reads and writes share the request code 0xC6; the value tells them apart, 1 for a read and 0
    // for a write.
    EXPECT_EQ(record[0].setup.value, 1);
    EXPECT_EQ(record[0].head, (Bytes{0x00, 0x40, 0, 0, 0x00, 0x04, 0x0C, 0, 0, 0, 1, 0, 0, 0, 0xA0, 0}));
    EXPECT_EQ(record[1].endpoint, 0x82);
    EXPECT_EQ(record[1].length, 16384u);
    // Puts the length together from its two low bytes: 0x00 | 0x08 << 8 is 2048. The shift binds
    // tighter than the or.
    EXPECT_EQ(record[2].head[0] | record[2].head[1] << 8, 2048);
    EXPECT_EQ(record[3].length, 2048u);
}

TEST_F(OpalKelly, APipeTransferThatFallsShortFailsWhole)
{
    struct Case {
        TransferKind kind;
        std::uint8_t code;
        // For control transfers this picks the direction, 1 for pipe-out and 0 for pipe-in, since
        // both use the same request; bulk cases pass -1 and are told apart by endpoint.
        int value;
        Fault fault;
        bool pipeOut;
    };
    for (const auto& c : std::vector<Case>{{TransferKind::control, 0xC6, 1, Fault::failure, true},
                                           {TransferKind::control, 0xC6, 1, Fault::shortTransfer, true},
                                           {TransferKind::bulk, 0x82, -1, Fault::shortTransfer, true},
                                           {TransferKind::bulk, 0x82, -1, Fault::failure, true},
                                           {TransferKind::control, 0xC6, 0, Fault::failure, false},
                                           {TransferKind::bulk, 0x02, -1, Fault::shortTransfer, false},
                                           {TransferKind::bulk, 0x02, -1, Fault::failure, false}}) {
        board.module.setFault({c.kind, c.code, c.value, c.fault, 0, 1});
        if (c.pipeOut)
            EXPECT_TRUE(device->readFromBlockPipeOut(0xA0, 1024, 2048).empty()) << int(c.code) << " " << int(c.fault);
        else
            EXPECT_FALSE(device->writeToBlockPipeIn(0x80, 1024, Bytes(2048))) << int(c.code) << " " << int(c.fault);
        // The fault was used up: the next transfer goes through.
        if (c.pipeOut) EXPECT_EQ(device->readFromBlockPipeOut(0xA0, 1024, 2048).size(), 2048u);
        else EXPECT_TRUE(device->writeToBlockPipeIn(0x80, 1024, Bytes(2048)));
    }
}

TEST(OpalKellyDevice, ConstructionWithABitFileConfiguresAndWithoutADeviceIsRefused)
{
    // The check is made in the constructor, so no device object without a USB device behind it can
    // exist.
    EXPECT_THROW(opalkelly::OpalKellyDevice(nullptr), std::invalid_argument);
    PluggedOpalKelly board;
    const auto [file, bitstream] = bitFile(20, 100);
    const BitFile bit(file);
    // The USB device is found by the bus number and address of the emulated board, and its
    // ownership passes to the new device.
    opalkelly::OpalKellyDevice device(std::make_unique<usb::LibUSBDevice>(
                                          static_cast<std::uint16_t>(board.plugged.busNumber()),
                                          static_cast<std::uint16_t>(board.plugged.deviceAddress())),
                                      bit.path.string());
    // The test never calls configure(), so the single configuration counted is the constructor's.
    EXPECT_EQ(board.plugged.configurationCount(), 1);
    EXPECT_EQ(board.plugged.lastBitstream(), bitstream);
}
