/*
 * Runs a small command language that wraps firmware images in a container and writes them to the
 * FX3 and FPGA of a dev kit over USB. flashFirmware splits the line into tokens, and a Run works
 * through them in order on one board opened before the first command. A flash write checks the
 * file, its container and the version before anything is erased, then erases, writes, reads back
 * and stores the info block last. Refused input prints a message and ends the run with -1, while
 * an FX3 busy too long or a differing read-back throws.
 */
#include "flasher/Flasher.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "flasher/MD5.hpp"
#include "fxtree/Fx3Boot.hpp"
#include "fxtree/FxTreeDevice.hpp"
#include "usb/LibUSBDevice.hpp"
#include "util/Output.hpp"
#include "util/RegularFile.hpp"

namespace flasher {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Guards currentSettings, which settings() and setSettings() copy whole under the lock. A Run
// takes its copy when it is constructed, so a change made during a run does not reach it.
std::mutex settingsMutex;
Settings currentSettings;

// Where a "-w" or "-r" target lives in flash.
struct Area {
    const char* name;          // as the messages name it
    // The size follows the version field's 8 bytes directly for the FX3, at offset 8; the FPGA's
    // marker byte moves it to offset 9. write() and read() must agree on this.
    std::uint32_t infoAddress; // version field, [0x01,] image size
    std::uint32_t imageAddress;
    std::uint32_t capacity;    // the largest image that fits
    bool fx3Image;             // an FX3 boot image: begins with "CY"
    bool markerByte;           // a byte 0x01 follows the version field
    const char* extension;
};

// The FX3 image must end below its info block; the FPGA image runs to the end of flash.
constexpr Area Fx3Area{"FX3", layout::Fx3InfoAddress, layout::Fx3ImageAddress,
                       layout::Fx3InfoAddress - layout::Fx3ImageAddress, true, false, "img"};
constexpr Area FpgaArea{"FPGA", layout::FpgaInfoAddress, layout::FpgaImageAddress,
                        layout::FlashSize - layout::FpgaImageAddress, false, true, "bin"};

// Low byte first: 0x34 0x12 gives 0x1234. at() throws std::out_of_range when the field is too
// short, so a short flash read cannot be taken for a version.
std::uint16_t u16At(const Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

// Each byte is widened before its shift, because a std::uint8_t would be promoted to a signed int
// and a top byte of 0x80 or more would not fit in it after a shift by 24.
std::uint32_t u32At(const Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes.at(at)) | static_cast<std::uint32_t>(bytes.at(at + 1)) << 8 |
           static_cast<std::uint32_t>(bytes.at(at + 2)) << 16 | static_cast<std::uint32_t>(bytes.at(at + 3)) << 24;
}

void appendU16(Bytes& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Low byte first, the order that u32At reads: 76800, which is 0x00012C00, becomes 00 2C 01 00.
void appendU32(Bytes& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The length is tested first because std::equal reads as many bytes from the file as the tag has.
bool startsWithTag(const Bytes& bytes)
{
    return bytes.size() >= container::Tag.size() &&
           std::equal(container::Tag.begin(), container::Tag.end(), bytes.begin());
}

// Covers the image alone and not the header, so giving the same image a new version leaves its
// digest unchanged.
std::string digestOf(const Bytes& image)
{
    MD5 md5;
    md5.init(image.data(), image.size());
    return md5.toStr();
}

// All bytes of the file, or nothing after a message. A file longer than limit is
// refused without being read.
std::optional<Bytes> readFirmwareImage(const std::string& path,
                                       std::uint64_t limit = std::numeric_limits<std::uint64_t>::max())
{
    util::FileRead read = util::readRegularFile(path, limit);
    // Tested ahead of the general refusal so that the message can name the limit.
    if (read.refusal == util::FileRefusal::tooLarge) {
        util::standardOutput() << "ERROR: The file " << path << " is longer than " << limit << " bytes" << std::endl;
        return std::nullopt;
    }
    if (!read) {
        util::standardOutput() << "Not a valid file read:" << path << std::endl;
        return std::nullopt;
    }
    // The move is needed: bytes is a member of read, and returning it plainly would copy the whole
    // image.
    return std::move(read.bytes);
}

// The field holds four 16-bit numbers at offsets 0, 2, 4 and 6. It may be longer than 8 bytes, as
// when read() passes a whole info block, but not shorter.
void printVersionNumbers(const Bytes& field)
{
    util::standardOutput() << "Major Version:" << u16At(field, 0) << '\n'
              << "Minor Version:" << u16At(field, 2) << '\n'
              << "Patch Version:" << u16At(field, 4) << '\n'
              << "Last number Version:" << u16At(field, 6) << std::endl;
}

// Prints the fields of a container's header as far as the file holds them; false
// when it ends inside the header.
bool printHeaderInfo(const std::string& path)
{
    // A file longer than the header is the normal case here, so the first bytes are asked for in
    // place of a refusal. The last print below runs to header.end() and relies on the buffer
    // ending with the digest.
    const util::FileRead read = util::readRegularFile(path, container::HeaderSize, util::BeyondBound::firstBytes);
    if (!read) {
        util::standardOutput() << "Not a valid file read:" << path << std::endl;
        return false;
    }
    const Bytes& header = read.bytes;
    const auto fail = [] {
        util::standardOutput() << std::endl << "ERROR: The file ends inside its header" << std::endl;
        return false;
    };
    // Each field is printed once the bytes up to its end are known to be there. A file of 15 bytes
    // shows its tag, type and header size, then fails because the version field ends at byte 18.
    if (header.size() < container::Tag.size()) return fail();
    util::standardOutput() << std::string(header.begin(), header.begin() + 8) << '\n';
    if (header.size() < 9) return fail();
    util::standardOutput() << "Header Type:" << static_cast<int>(header[8]) << '\n';
    if (header.size() < 10) return fail();
    util::standardOutput() << "Header Size:" << static_cast<int>(header[9]) << '\n';
    if (header.size() < container::ImageSizeOffset) return fail();
    printVersionNumbers(Bytes(header.begin() + container::VersionOffset, header.begin() + container::ImageSizeOffset));
    if (header.size() < container::DigestOffset) return fail();
    util::standardOutput() << "Bitfile Size:" << u32At(header, container::ImageSizeOffset) << '\n';
    if (header.size() < container::HeaderSize) return fail();
    util::standardOutput() << std::string(header.begin() + container::DigestOffset, header.end()) << std::endl;
    return true;
}

// What checkContainer hands on: copies that do not depend on the file buffer, with an image of at
// least one byte.
struct Container {
    Bytes version; // the eight bytes of the version field
    Bytes image;
};

// Letter case is ignored, so a digest stored in capitals still matches. The casts matter because
// std::tolower is undefined for a negative char.
bool equalDigits(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Everything about a container that can be known before the board is touched: its
// header, its length, its digest and, for a flash area, whether the image fits it.
std::optional<Container> checkContainer(const Bytes& file, const Area* area)
{
    // This length test must come first: the fixed offsets read below all lie inside the header,
    // and the subtraction that gives held would wrap for a shorter file.
    if (!startsWithTag(file) || file.size() < container::HeaderSize) {
        util::standardOutput() << "ERROR: Insert a valid file\n";
        return std::nullopt;
    }
    if (file[8] != container::HeaderType || file[9] != container::HeaderSize) {
        util::standardOutput() << "ERROR: The file's header is not of type 1 and 54 bytes long (type " << static_cast<int>(file[8])
                  << ", " << static_cast<int>(file[9]) << " bytes)" << std::endl;
        return std::nullopt;
    }
    // The lengths must agree exactly, so both a cut file and one with extra bytes at its end are
    // refused. With a 54-byte header, a file of 154 bytes has to announce 100.
    const std::uint64_t announced = u32At(file, container::ImageSizeOffset);
    const std::uint64_t held = file.size() - container::HeaderSize;
    if (announced != held) {
        util::standardOutput() << "ERROR: The header announces an image of " << announced << " bytes but the file holds " << held
                  << std::endl;
        return std::nullopt;
    }
    if (held == 0) {
        util::standardOutput() << "ERROR: The file holds no image" << std::endl;
        return std::nullopt;
    }
    Container result{Bytes(file.begin() + container::VersionOffset, file.begin() + container::ImageSizeOffset),
                     Bytes(file.begin() + container::HeaderSize, file.end())};
    const std::string stored(file.begin() + container::DigestOffset, file.begin() + container::HeaderSize);
    if (!equalDigits(stored, digestOf(result.image))) {
        util::standardOutput() << "ERROR: The image does not match the digest in its header: the file is damaged" << std::endl;
        return std::nullopt;
    }
    // loadFpga passes null, since its image goes to no flash area and has neither a capacity nor a
    // CY mark to meet.
    if (area) {
        if (held > area->capacity) {
            util::standardOutput() << "ERROR: The image of " << held << " bytes does not fit the " << area->name
                      << " boot area of " << area->capacity << " bytes" << std::endl;
            return std::nullopt;
        }
        if (area->fx3Image && (result.image.size() < 2 || result.image[0] != 'C' || result.image[1] != 'Y')) {
            util::standardOutput() << "ERROR: The image is not an FX3 boot image: it does not begin with CY" << std::endl;
            return std::nullopt;
        }
    }
    return result;
}

// Reads the four numbers of "1.2.3.4"; numbers are read until one fails.
std::optional<std::array<std::uint16_t, 4>> parseVersion(const std::string& text)
{
    std::vector<std::uint16_t> numbers;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('.', at), text.size());
        const std::string_view field(text.data() + at, end - at);
        std::uint16_t value = 0;
        const bool digits = !field.empty() && std::all_of(field.begin(), field.end(), [](char c) {
            return c >= '0' && c <= '9';
        });
        if (!digits) break;
        const auto [rest, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        if (error != std::errc() || rest != field.data() + field.size()) break; // above 65535
        numbers.push_back(value);
        at = end + 1;
    }
    if (numbers.size() < 4) return std::nullopt;
    return std::array<std::uint16_t, 4>{numbers[0], numbers[1], numbers[2], numbers[3]};
}

// Writes bytes to a new file beside path and renames it over path, so that path holds
// either its old bytes or all of the new ones. The old file's permissions stay.
bool replaceFile(const std::string& path, const Bytes& bytes)
{
    namespace fs = std::filesystem;
    const fs::path target(path);
    // The new file has to be in the target's own directory, because rename() cannot move a file to
    // another file system. A bare file name has no parent path, hence the ".".
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string name = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
    const auto failed = [&](const char* what, int error) {
        util::standardOutput() << "ERROR: Could not " << what << " " << name << ": " << std::strerror(error) << std::endl;
        return false;
    };
    // mkstemp replaces the X letters inside name itself, so from here on name is the real path
    // that the messages, the rename and the unlink use.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return failed("create", errno);
    bool done = false;
    int error = 0;
    const char* what = "write";
    struct stat old {};
    // mkstemp creates the file for its owner alone, so the old file's mode bits are copied over.
    // If path does not exist yet, the narrow mode stays.
    if (::stat(path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
    std::size_t written = 0;
    // write() may take fewer bytes than offered, so the loop goes on from where it stopped, and a
    // call interrupted by a signal is repeated. A return of 0 sets no errno and is reported as
    // EIO, which also keeps the loop from spinning.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (written == bytes.size()) {
        // The data must be on disk before the rename; otherwise a power loss could leave path
        // naming a file whose contents were not yet stored.
        if (::fsync(fd) != 0) error = errno;
        else done = true;
    }
    // close() runs in either case to release the descriptor, but its error counts only if nothing
    // failed earlier, so that the first cause is the one reported.
    if (::close(fd) != 0 && done) {
        error = errno;
        done = false;
    }
    if (done && ::rename(name.c_str(), path.c_str()) != 0) {
        error = errno;
        what = "rename";
        done = false;
    }
    if (!done) {
        ::unlink(name.c_str());
        return failed(what, error);
    }
    // The new directory entry survives a power loss too.
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    // By now the rename has happened and path holds the new bytes, so a directory that cannot be
    // opened or synced does not turn the result into a failure.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// One run of the command line: its tokens, the position of the next one, the board.
class Run {
public:
    explicit Run(std::vector<std::string> tokens) : tokens_(std::move(tokens)) {}

    int run();

private:
    // Hands out the next token and moves past it. At the end of the line it returns nothing and
    // leaves p_ where it is.
    std::optional<std::string> next()
    {
        if (p_ >= tokens_.size()) return std::nullopt;
        return tokens_[p_++];
    }
    // Returns false so that a command can print the message and fail in one return statement.
    bool missing(const std::string& command)
    {
        util::standardOutput() << "ERROR: " << command << " lacks an argument" << std::endl;
        return false;
    }

    bool openBoard();
    bool command();
    bool dumpHeader();
    bool wrapVersion();
    bool write();
    bool writeArea(const Area& area, const std::string& path);
    bool loadFpga(const std::string& path);
    bool read();
    bool validateVersion(const Bytes& fresh, const Bytes& stored);
    void eraseAndwriteToFlash(const Area& area, const Bytes& image, Bytes info);
    void eraseSections(int first, int end);
    void waitForFx3();

    std::vector<std::string> tokens_;
    std::size_t p_ = 0;
    Settings settings_ = flasher::settings();
    // Null until openBoard() succeeds. run() calls that before the first command, so the commands
    // use the pointer without a test.
    std::unique_ptr<fxtree::FxTreeDevice> board_;
};

void printHelp()
{
    util::standardOutput() << "-w -t 'target' 'binfile' : program the binary file in FPGA,FX3 or FLASH\n"
              << "-r -t 'target' : read info stored in flash for a given target\n"
              << "-dh 'binfile' : display header information of a binary file\n"
              << "targets : \n"
              << "FPGA : FPGA programm  \n"
              << "FPGA_BOOT : FPGA flash \n"
              << "FX3_BOOT : FPGA flash \n"
              << std::flush;
}

// A number typed on a line of its own; anything else is a refusal, never board 0.
std::optional<std::size_t> readChoice(std::istream& in, std::size_t count)
{
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // Blanks around the number are cut off, and so is the \r of a line that ends in \r\n.
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::nullopt;
    const auto last = line.find_last_not_of(" \t\r");
    const std::string_view digits(line.data() + first, last - first + 1);
    std::size_t value = 0;
    const auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The number must fill the whole text and be below count: with two boards, "1" is accepted,
    // while "2", "1x" and "-1" are refused.
    if (error != std::errc() || rest != digits.data() + digits.size() || value >= count) return std::nullopt;
    return value;
}

bool Run::openBoard()
{
    auto boards = usb::getDevicesWithVidPid(usb::VendorId(Fx3VendorId), usb::ProductId(DevKitProductId));
    const auto more = usb::getDevicesWithVidPid(usb::VendorId(Fx3VendorId), usb::ProductId(MotherBoardProductId));
    // Boards of both products form one list, and the number shown to the user is the position in
    // it, with the dev kits first.
    boards.insert(boards.end(), more.begin(), more.end());
    if (boards.empty()) {
        util::standardOutput() << "Error: not DevKit connected" << std::endl;
        return false;
    }
    std::size_t chosen = 0;
    if (boards.size() > 1) {
        util::standardOutput() << "Please Select DevKit to programm" << std::endl;
        for (std::size_t k = 0; k < boards.size(); ++k) {
            util::standardOutput() << "DevKit:" << k << '\n'
                      << "Bus number:" << boards[k].usb_bus_number << '\n'
                      << "Device address:" << boards[k].usb_device_address << std::endl;
        }
        // A stream given in the settings replaces the terminal, so the check for a terminal
        // applies just when none is set.
        std::istream* in = settings_.boardChoice;
        if (!in) {
            // A server or a CI job has nobody to answer: it must not flash a board by guess.
            if (!::isatty(STDIN_FILENO)) {
                util::standardOutput() << "Error: several DevKits are connected and there is no terminal to choose one" << std::endl;
                return false;
            }
            in = &std::cin;
        }
        const auto choice = readChoice(*in, boards.size());
        if (!choice) {
            util::standardOutput() << "Error that number is not valid" << std::endl;
            return false;
        }
        chosen = *choice;
    }
    const auto& board = boards[chosen];
    // The constructor below takes 16-bit numbers. Without this test the cast would cut a bus
    // number of 65537 to 1 and could open a different board.
    if (board.usb_bus_number > 0xFFFF || board.usb_device_address > 0xFFFF) {
        util::standardOutput() << "Error: the board's place on USB is not valid" << std::endl;
        return false;
    }
    board_ = std::make_unique<fxtree::FxTreeDevice>(std::make_unique<usb::LibUSBDevice>(
        static_cast<std::uint16_t>(board.usb_bus_number), static_cast<std::uint16_t>(board.usb_device_address)));
    board_->setTimeout(settings_.requestTimeout);
    return true;
}

// Commands run in order until one fails, which gives -1; what earlier ones wrote stays written.
// The board is opened first, so even -dh and -wv, which work on files alone, need one connected.
// Exceptions from the board pass through to the caller.
int Run::run()
{
    const std::size_t n = tokens_.size();
    if (n > 0 && (tokens_[0] == "-h" || tokens_[0] == "--help")) {
        printHelp();
        p_ = 1;
        if (p_ + 2 >= n) return 0;
    }
    if (!openBoard()) return -1;
    while (p_ + 2 <= n) {
        util::standardOutput() << tokens_[p_] << std::endl;
        if (!command()) return -1;
    }
    return 0;
}

bool Run::command()
{
    // The loop in run() has made sure that a token is left, so next() holds a value here.
    const std::string name = *next();
    if (name == "-dh") return dumpHeader();
    if (name == "-wv") return wrapVersion();
    if (name == "-w") return write();
    if (name == "-r") return read();
    util::standardOutput() << "Insert Valid Command\n" << std::flush;
    return false;
}

bool Run::dumpHeader()
{
    const auto path = next();
    if (!path) return missing("-dh");
    return printHeaderInfo(*path);
}

bool Run::wrapVersion()
{
    const auto path = next();
    if (!path) return missing("-wv");
    util::standardOutput() << *path;
    const auto versionText = next();
    if (!versionText) return missing("-wv");
    const auto version = parseVersion(*versionText);
    if (!version) {
        util::standardOutput() << std::endl
                  << "ERROR: The version must be four numbers from 0 to 65535 separated by dots: " << *versionText
                  << std::endl;
        return false;
    }
    // The image size field is 32 bits wide.
    const std::uint64_t limit = std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + container::HeaderSize;
    const auto file = readFirmwareImage(*path, limit);
    if (!file) return false;
    Bytes image;
    if (startsWithTag(*file)) {
        if (file->size() < container::HeaderSize) {
            util::standardOutput() << std::endl << "ERROR: The file begins like a container but ends inside its header" << std::endl;
            return false;
        }
        image.assign(file->begin() + container::HeaderSize, file->end()); // a new header for an old container
    } else {
        // The limit above leaves room for a container's header, so a plain image could still
        // exceed the 32-bit size field by up to 54 bytes and needs a test of its own.
        if (file->size() > std::numeric_limits<std::uint32_t>::max()) {
            util::standardOutput() << std::endl << "ERROR: The image is longer than 4 GiB" << std::endl;
            return false;
        }
        image = *file;
    }
    // The fields must follow in the order that checkContainer expects: tag 8 bytes, type 1, header
    // size 1, version 8, image size 4 and digest 32, together 54.
    Bytes wrapped(container::Tag.begin(), container::Tag.end());
    wrapped.reserve(container::HeaderSize + image.size());
    wrapped.push_back(container::HeaderType);
    wrapped.push_back(static_cast<std::uint8_t>(container::HeaderSize));
    for (const auto number : *version) appendU16(wrapped, number);
    appendU32(wrapped, static_cast<std::uint32_t>(image.size()));
    const std::string digest = digestOf(image);
    wrapped.insert(wrapped.end(), digest.begin(), digest.end());
    wrapped.insert(wrapped.end(), image.begin(), image.end());
    if (!replaceFile(*path, wrapped)) return false;
    // Reads the header back from the replaced file, so the user sees what is on disk and not what
    // was meant to be there.
    return printHeaderInfo(*path);
}

// The target decides the path: FPGA loads the image directly, with no version comparison, while
// the two BOOT targets go through the flash. The target name is checked before a file name is
// taken.
bool Run::write()
{
    const auto flag = next();
    if (!flag || *flag != "-t") {
        util::standardOutput() << "ERROR: No target specified \n" << std::flush;
        return false;
    }
    const auto target = next();
    if (!target) return missing("-w -t");
    if (*target != "FX3_BOOT" && *target != "FPGA_BOOT" && *target != "FPGA") {
        util::standardOutput() << "No device specified \n" << std::flush;
        return false;
    }
    const auto path = next();
    if (!path) return missing("-w -t " + *target);
    if (*target == "FPGA") return loadFpga(*path);
    return writeArea(*target == "FX3_BOOT" ? Fx3Area : FpgaArea, *path);
}

bool Run::writeArea(const Area& area, const std::string& path)
{
    const auto dot = path.rfind('.');
    // A path without a dot counts as its own extension. The comparison respects letter case, so
    // "fw.img" passes for the FX3 and "fw.IMG" does not.
    const std::string extension = dot == std::string::npos ? path : path.substr(dot + 1);
    if (extension != area.extension) {
        util::standardOutput() << "ERROR: The file has not a valid extension\n" << std::flush;
        return false;
    }
    // Nothing larger than the flash is read in; checkContainer tells whether it fits the area.
    const auto file = readFirmwareImage(path, std::uint64_t{container::HeaderSize} + layout::FlashSize);
    if (!file) return false;
    const auto checked = checkContainer(*file, &area);
    if (!checked) return false;
    // The board is first asked for something here, after the file has passed its checks, and
    // nothing is erased until the version is accepted too.
    const Bytes stored = board_->readSpiFlash(8, static_cast<int>(area.infoAddress));
    if (!validateVersion(checked->version, stored)) return false;
    Bytes info = checked->version;
    if (area.markerByte) info.push_back(0x01);
    eraseAndwriteToFlash(area, checked->image, std::move(info));
    // Trouble during the flash write arrives as an exception and not as false, so reaching this
    // line means that the image and its info block were sent.
    return true;
}

bool Run::loadFpga(const std::string& path)
{
    const std::uint64_t limit = std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + container::HeaderSize;
    const auto file = readFirmwareImage(path, limit);
    if (!file) return false;
    const auto checked = checkContainer(*file, nullptr);
    if (!checked) return false;
    util::standardOutput() << "Programming FPGA...." << std::flush;
    // The FPGA gets the bare image; the container's header stays behind.
    board_->programFpgaPc(checked->image);
    waitForFx3();
    util::standardOutput() << " done\n" << std::flush;
    return true;
}

// Byte by byte: every byte of the new field must be at least the stored one's.
bool Run::validateVersion(const Bytes& fresh, const Bytes& stored)
{
    // The option is recognised directly after the file name and consumed here, since run() would
    // otherwise take it for the next command.
    if (p_ < tokens_.size() && tokens_[p_] == "--skip") {
        ++p_;
        return true;
    }
    // Equal versions pass, so the same release can be written again. The first smaller byte ends
    // the check.
    for (std::size_t i = 0; i < 8; ++i) {
        if (fresh.at(i) < stored.at(i)) {
            util::standardOutput() << "The firmware version to be programed is lower than the current one in flash\n" << std::flush;
            return false;
        }
    }
    return true;
}

void Run::eraseAndwriteToFlash(const Area& area, const Bytes& image, Bytes info)
{
    util::standardOutput() << "Erasing " << area.name << " Info Sectors\n";
    // The old info block is erased before the image is touched, so that it cannot describe a
    // half-replaced image.
    const int infoSector = static_cast<int>(area.infoAddress / layout::SectorSize);
    eraseSections(infoSector, infoSector + 1);
    util::standardOutput() << "Erasing " << area.name << " image Sectors\n";
    // The -1 below makes the last sector the one that holds the final byte. An image of exactly
    // one sector, starting on a sector boundary, erases one sector and not the one after it. An
    // empty image is treated apart because the -1 would step back before its start.
    const int firstSector = static_cast<int>(area.imageAddress / layout::SectorSize);
    const int lastSector =
        image.empty() ? firstSector : static_cast<int>((area.imageAddress + image.size() - 1) / layout::SectorSize);
    eraseSections(firstSector, lastSector + 1);
    // The size is appended after the version and, for the FPGA, the marker byte, which is the
    // layout that read() expects.
    appendU32(info, static_cast<std::uint32_t>(image.size()));
    // The info block goes last, once the image reads back whole: an area left half
    // written by a failure keeps an erased info block and never looks valid.
    util::standardOutput() << "Writing image...\n" << std::flush;
    board_->writeSpiFlash(image, static_cast<int>(area.imageAddress));
    // The write has to be finished before the read-back, or the comparison could see flash that is
    // still changing.
    waitForFx3();
    if (!image.empty() && board_->readSpiFlash(static_cast<int>(image.size()), static_cast<int>(area.imageAddress)) != image)
        throw std::runtime_error(std::string("Error: the image read back from the flash differs from the one written; the ") +
                                 area.name + " info block stays erased");
    util::standardOutput() << "Writing version info...\n" << std::flush;
    board_->writeSpiFlash(info, static_cast<int>(area.infoAddress));
    waitForFx3();
}

// Erases the sectors from first up to but not including end, so end must be greater than first for
// the percentage. Four sectors show 0, 25, 50 and 75%, then 100% on the closing line. The \r makes
// each figure overwrite the one before.
void Run::eraseSections(int first, int end)
{
    util::standardOutput() << '\r';
    for (int i = first; i < end; ++i) {
        util::standardOutput() << "Erasing: " << (i - first) * 100 / (end - first) << '%' << std::flush;
        board_->eraseSpiFlash(i);
        // Each erase is waited for before the next one is requested.
        waitForFx3();
        util::standardOutput() << '\r';
    }
    util::standardOutput() << "Erasing flash: 100%" << std::endl;
}

// Polls until the status is 0. The status is asked before the clock is looked at, so a board that
// is already idle passes even with a wait limit of 0. The steady clock keeps the limit independent
// of changes to the system time.
void Run::waitForFx3()
{
    const auto deadline = std::chrono::steady_clock::now() + settings_.statusWaitLimit;
    while (board_->requestFx3Status() != 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("Error: the FX3 was still busy after " +
                                     std::to_string(settings_.statusWaitLimit.count()) + " ms");
        std::this_thread::sleep_for(settings_.statusPollInterval);
    }
}

bool Run::read()
{
    const auto flag = next();
    if (!flag || *flag != "-t") {
        util::standardOutput() << "ERROR No target specified \n" << std::flush;
        return false;
    }
    const auto target = next();
    if (!target) return missing("-r -t");
    if (*target == "FX3_BOOT") {
        // The version takes bytes 0 to 7 and the size bytes 8 to 11, all within the 13 bytes read.
        const Bytes info = board_->readSpiFlash(13, static_cast<int>(layout::Fx3InfoAddress));
        util::standardOutput() << "Fx3 version: \n";
        printVersionNumbers(info);
        util::standardOutput() << "Fx3 firmware size: " << u32At(info, 8) << std::endl;
        return true;
    }
    if (*target == "FPGA_BOOT") {
        // The marker byte at offset 8 puts the size at bytes 9 to 12, one further than for the
        // FX3.
        const Bytes info = board_->readSpiFlash(14, static_cast<int>(layout::FpgaInfoAddress));
        util::standardOutput() << "FPGA version: " << std::endl;
        printVersionNumbers(info);
        util::standardOutput() << "FPGA_Firmware size: " << u32At(info, 9) << std::endl;
        return true;
    }
    util::standardOutput() << "ERROR No device specified \n" << std::flush;
    return false;
}

// Splits at white space, and a run of it yields no empty token. Quotes have no meaning here, so a
// path containing a blank falls apart into two tokens.
std::vector<std::string> splitTokens(const std::string& line)
{
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
        const std::size_t start = at;
        while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
        if (at > start) tokens.push_back(line.substr(start, at - start));
    }
    return tokens;
}

} // namespace

Settings settings()
{
    std::lock_guard lock(settingsMutex);
    return currentSettings;
}

// Checks the values before taking the lock, so a refused set throws and leaves the old settings in
// force. A wait of 0 is allowed, a time-out of 0 is not, and a time-out may not exceed the largest
// int.
void setSettings(const Settings& settings)
{
    const auto positive = [](std::chrono::milliseconds t) {
        return t.count() > 0 && t.count() <= std::numeric_limits<int>::max();
    };
    if (settings.statusPollInterval.count() < 0 || settings.statusWaitLimit.count() < 0 ||
        !positive(settings.requestTimeout) || !positive(settings.bootLoaderTimeout))
        throw std::invalid_argument("flasher settings: time-outs must be positive and waits not negative");
    std::lock_guard lock(settingsMutex);
    currentSettings = settings;
}

// Returns 0 when the run ends without a refused command and -1 otherwise; callers must also expect
// the exceptions that run() lets through.
int flashFirmware(const std::string& commandLine)
{
    return Run(splitTokens(commandLine)).run();
}

int flashEmptyDevKit(const std::string& path)
{
    const auto loaders = usb::getDevicesWithVidPid(usb::VendorId(fxtree::BootLoaderVendorId),
                                                   usb::ProductId(fxtree::BootLoaderProductId));
    // Exactly one boot loader must be present, as this path offers no choice between several. The
    // range test keeps the 16-bit casts below from changing the numbers.
    if (loaders.size() != 1 || loaders[0].usb_bus_number > 0xFFFF || loaders[0].usb_device_address > 0xFFFF) {
        util::standardOutput() << "Either no FX3 found or too many found\n" << std::flush;
        return -1;
    }
    fxtree::Fx3Boot boot(std::make_unique<usb::LibUSBDevice>(static_cast<std::uint16_t>(loaders[0].usb_bus_number),
                                                             static_cast<std::uint16_t>(loaders[0].usb_device_address)));
    boot.setTimeout(settings().bootLoaderTimeout);
    // Whatever non-zero code configure() returns is reported as -1, the same failure value that
    // flashFirmware uses.
    return boot.configure(path) == 0 ? 0 : -1;
}

} // namespace flasher
