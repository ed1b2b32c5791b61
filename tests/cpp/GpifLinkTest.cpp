// The emulated FPGA's end of the board link, driven by raw bulk transfers: the rules
// it holds a host's writes to, the framing of what it sends, and delivery to modules.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "EmulatedFx3.hpp"
#include "emulation/GpifLink.hpp"

using emulation::GpifLink;
namespace linkword = emulation::linkword;
using testsupport::PluggedFx3;

namespace {

// Little end first, so the word 0x44332211 becomes the bytes 11 22 33 44. The result is four bytes
// per word, so a list of 256 words gives one block of 1024 bytes.
std::vector<std::uint8_t> bytesOf(const std::vector<std::uint32_t>& words)
{
    std::vector<std::uint8_t> bytes(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
    return bytes;
}

// The inverse of bytesOf for the first `count` words. The caller must pass at least count * 4
// bytes, since nothing here checks the size. The words start at zero, which lets the bytes be ORed
// in one by one.
std::vector<std::uint32_t> wordsOf(const std::vector<std::uint8_t>& bytes, std::size_t count)
{
    std::vector<std::uint32_t> words(count);
    for (std::size_t i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b) words[i] |= static_cast<std::uint32_t>(bytes[i * 4 + b]) << (8 * b);
    return words;
}

// n packets of `payload` bytes for module 2, back to back, padded to whole blocks.
std::vector<std::uint32_t> packets(std::size_t n, std::size_t payload, std::size_t blocks = 0)
{
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i < n; ++i) {
        words.push_back(linkword::header(2, linkword::RawFormat, payload));
        // The payload is rounded up to whole words, so 4 bytes take one word and 5 take two. The
        // filler is the packet's index, which makes the first packet's payload zero.
        for (std::size_t w = 0; w < (payload + 3) / 4; ++w) words.push_back(static_cast<std::uint32_t>(i));
    }
    // A block is 256 words. With `blocks` at 0 the size is rounded up: 60 packets of 16 bytes are
    // 300 words and become 512. A given `blocks` sets the size outright, so it must be large
    // enough or the resize cuts packets off.
    const std::size_t size = blocks ? blocks * 256 : (words.size() + 255) / 256 * 256;
    words.resize(size, 0);
    return words;
}

struct RecordingModule : emulation::FpgaModule {
    std::mutex mutex;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> received;
    void receive(std::uint32_t header, std::span<const std::uint8_t> payload, GpifLink& link) override
    {
        {
            // The lock covers the record alone and is released before the echo, so the module does
            // not hold its mutex while it calls back into the link.
            std::lock_guard lock(mutex);
            received.emplace_back(header, std::vector<std::uint8_t>(payload.begin(), payload.end()));
        }
        link.sendToHost(linkword::moduleId(header), linkword::ExtendedFormat, payload, 0x42); // echo
    }
};

TEST(EmulatedGpif, WritesThatBreakTheLinkRulesAreRefusedAndCounted)
{
    struct Case {
        const char* name;
        std::function<std::vector<std::uint8_t>()> bytes;
        bool accepted;
    };
    // The credit in force is 300 words and counts packets, not padding: 60 packets of 5 words pass
    // although the padded write is 512 words long, while 61 packets make 305 words and are
    // refused. The 17-block write holds a single 2-word packet, so it is refused for its length
    // and not for its credit.
    const Case cases[] = {
        {"one packet in one block", [] { return bytesOf(packets(1, 4)); }, true},
        {"packets filling the credit", [] { return bytesOf(packets(60, 16)); }, true}, // 60 x 5 = 300 words
        {"a write of part of a block", [] { return std::vector<std::uint8_t>(1000, 0); }, false},
        {"a write of 17 blocks", [] { return bytesOf(packets(1, 4, 17)); }, false},
        {"more words than the credit", [] { return bytesOf(packets(61, 16)); }, false},
        {"a second block after the last packet", [] { return bytesOf(packets(1, 4, 2)); }, false},
        {"padding that is not zero",
         [] {
             auto words = packets(1, 4);
             words.back() = 1;
             return bytesOf(words);
         },
         false},
        {"a packet running past the write",
         [] {
             auto words = packets(125, 4); // 250 words
             words.resize(256, 0);
             // The header claims 256 bytes, which is 64 payload words and the header itself. From
             // word 250 that would end at word 314, but the write stops at 256.
             words[250] = linkword::header(2, linkword::RawFormat, 256); // 65 words from word 250
             return bytesOf(words);
         },
         false},
        {"no packets at all", [] { return std::vector<std::uint8_t>(1024, 0); }, false},
    };
    PluggedFx3 plugged;
    plugged.board->gpif().setCreditWords(300);
    auto device = plugged.openUsb();
    std::vector<std::uint8_t> blocks(8192);
    std::uint64_t refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(device->bulkRead(0x81, blocks, 2000), 0); // the credit, afresh
        // Word 0 of a block sent to the host carries the credit, here the 300 set above rather
        // than the default.
        ASSERT_EQ(wordsOf(blocks, 1)[0], 300u);
        const auto bytes = c.bytes();
        const int result = device->bulkWrite(0x01, bytes, 2000);
        if (c.accepted) EXPECT_EQ(result, static_cast<int>(bytes.size()));
        else EXPECT_EQ(result, usb::TransferFailed);
        // All the cases share one board, so its count of refusals runs on from case to case and
        // the expected value has to be a running total.
        refused += c.accepted ? 0 : 1;
        EXPECT_EQ(plugged.board->gpif().statistics().refusedWrites, refused)
            << plugged.board->gpif().statistics().lastRefusal;
    }
    // The two accepted writes brought 1 + 60 packets. A refused write adds none, not even the 125
    // well-formed packets that stand before the overrunning one.
    EXPECT_EQ(plugged.board->gpif().statistics().packetsFromHost, 61u);
}

// Four packets of 65 words make 260, but a block has room for 255 after its credit word. The last
// 5 words therefore move to words 1 to 5 of the next block, behind a credit word of its own and
// without a second header.
TEST(EmulatedGpif, APacketThatDoesNotFitGoesOnAtWordOneOfTheNextBlockAndRead)
{
    PluggedFx3 plugged;
    auto device = plugged.openUsb();
    std::vector<std::uint8_t> payload(256);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 4; ++i) plugged.board->gpif().sendToHost(3, linkword::RawFormat, payload); // 65 words each

    std::vector<std::uint8_t> block(1024);
    ASSERT_EQ(device->bulkRead(0x81, block, 2000), 1024); // one block per read
    auto words = wordsOf(block, 256);
    EXPECT_EQ(words[0], GpifLink::DefaultCreditWords);
    // The headers stand 65 words apart, starting behind the credit word. The low byte is the
    // payload length less one, so 256 bytes give FF, and the byte above it is the module, 3.
    for (const std::size_t at : {1u, 66u, 131u, 196u}) EXPECT_EQ(words[at], 0x000003FFu) << "header at word " << at;
    EXPECT_EQ(words[2], 0x03020100u);
    EXPECT_EQ(words[255], 0xEBEAE9E8u); // payload word 58 of the fourth packet

    ASSERT_EQ(device->bulkRead(0x81, block, 2000), 1024);
    words = wordsOf(block, 256);
    EXPECT_EQ(words[0], GpifLink::DefaultCreditWords);
    // Payload word 59, bytes 236 to 239, follows straight on from word 58 at the end of the first
    // block. Word 63, the last, is then at word 5.
    EXPECT_EQ(words[1], 0xEFEEEDECu);
    EXPECT_EQ(words[5], 0xFFFEFDFCu);
    EXPECT_EQ(words[6], 0u) << "the block's packets end after the continuation";
    EXPECT_EQ(plugged.board->gpif().wordsQueuedToHost(), 0u);
}

// Stands in for a faulty module: the link has to catch what receive throws and go on with the
// packets behind it.
struct ThrowingModule : emulation::FpgaModule {
    void receive(std::uint32_t, std::span<const std::uint8_t>, GpifLink&) override
    {
        throw std::runtime_error("module fault");
    }
};

TEST(EmulatedGpif, ModulesReceiveTheirPacketsByModuleIdAndMayAnswerAtOnce)
{
    PluggedFx3 plugged;
    auto module = std::make_shared<RecordingModule>();
    plugged.board->gpif().setModule(2, module);
    plugged.board->gpif().setModule(9, std::make_shared<ThrowingModule>());
    auto device = plugged.openUsb();
    std::vector<std::uint8_t> blocks(8192);
    // Takes the opening credit block off the link, so that the read after the write brings the
    // echo.
    ASSERT_GT(device->bulkRead(0x81, blocks, 2000), 0);

    // The throwing module comes first, so the delivery to module 2 also shows that a fault does
    // not stop the rest of the write. No module is set for 7, which makes that packet the unrouted
    // one.
    std::vector<std::uint32_t> words = {linkword::header(9, linkword::RawFormat, 1), 0x01,
                                        linkword::header(2, linkword::RawFormat, 5), 0x44332211, 0x55,
                                        linkword::header(7, linkword::RawFormat, 1), 0x99};
    words.resize(256, 0);
    ASSERT_EQ(device->bulkWrite(0x01, bytesOf(words), 2000), 1024);
    // Checked without a wait: delivery has to be finished by the time bulkWrite returns.
    ASSERT_EQ(module->received.size(), 1u);
    // Five bytes travel in two words, and the three padding bytes of the second must not reach the
    // module.
    EXPECT_EQ(module->received[0].second, (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(plugged.board->gpif().statistics().unroutedPackets, 1u);
    EXPECT_EQ(plugged.board->gpif().statistics().moduleErrors, 1u) << "a module's fault stays on the board";

    ASSERT_EQ(device->bulkRead(0x81, blocks, 2000), 1024);
    const auto answer = wordsOf(blocks, 4);
    // Both length bytes are 04, five bytes less one, and the top byte is the 0x42 that the module
    // passed to sendToHost.
    EXPECT_EQ(answer[1], 0x42044204u); // extended format: length copy and extension code
    EXPECT_EQ(answer[2], 0x44332211u);
    EXPECT_EQ(answer[3], 0x55u);
}

} // namespace
