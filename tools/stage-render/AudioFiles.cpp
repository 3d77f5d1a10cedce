#include "tools/stage-render/AudioFiles.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace hqz::tools {

namespace {

using SoundFile = std::unique_ptr<SNDFILE, int (*)(SNDFILE*)>;

std::string quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// The library's message without its "Error : " or "System error : " and its full stop, to go inside a
// sentence.
std::string libraryReason(std::string message)
{
    for (const std::string_view prefix : {"System error : ", "Error : "}) {
        if (message.starts_with(prefix))
            message.erase(0, prefix.size());
    }
    while (!message.empty() && (message.back() == '.' || message.back() == '\n'))
        message.pop_back();
    return message;
}

// A regular file's bytes, read where its header says through a window of a few kilobytes: walking many
// small chunks takes one read per window, not one per chunk. Empty for anything else: what a pipe held
// cannot be read again.
class FileBytes
{
public:
    explicit FileBytes(const std::string& path)
    {
        // Opened without waiting (a FIFO put in the file's place never blocks), then kept only when regular.
        const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (opened < 0)
            return;
        struct stat status {};
        if (::fstat(opened, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(opened);
            return;
        }
        file = opened;
        fileSize = static_cast<std::uint64_t>(status.st_size);
    }
    ~FileBytes()
    {
        if (file >= 0)
            ::close(file);
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    explicit operator bool() const { return file >= 0; }
    std::uint64_t size() const { return fileSize; }
    int descriptor() const { return file; }

    // Up to count bytes (at most kWindow) from offset on: fewer where the file ends. Valid until the next
    // call.
    std::string_view view(std::uint64_t offset, std::size_t count) const
    {
        count = std::min(count, kWindow);
        if (file < 0 || offset >= fileSize)
            return {};
        if (offset < windowAt || offset + count > windowAt + window.size()) {
            window.resize(kWindow);
            std::size_t filled = 0;
            while (filled < kWindow) {
                const ssize_t read = ::pread(file, window.data() + filled, kWindow - filled,
                                             static_cast<off_t>(offset + filled));
                if (read < 0 && errno == EINTR)
                    continue;
                if (read <= 0)
                    break;
                filled += static_cast<std::size_t>(read);
            }
            window.resize(filled);
            windowAt = offset;
        }
        return std::string_view(window).substr(std::min<std::uint64_t>(offset - windowAt, window.size()), count);
    }
    std::string at(std::uint64_t offset, std::size_t count) const { return std::string(view(offset, count)); }

private:
    static constexpr std::size_t kWindow = 16384;
    int file = -1;
    std::uint64_t fileSize = 0;
    mutable std::string window;
    mutable std::uint64_t windowAt = 0;
};

enum class ByteOrder { little, big };

// The unsigned number in count bytes (at most 8) from offset on; 0 where the bytes end before.
std::uint64_t numberAt(std::string_view bytes, std::size_t offset, std::size_t count, ByteOrder order)
{
    if (offset + count > bytes.size())
        return 0;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = order == ByteOrder::big ? offset + i : offset + count - 1 - i;
        value = value << 8 | static_cast<unsigned char>(bytes[at]);
    }
    return value;
}

// Whether bytes hold text at offset.
bool holds(std::string_view bytes, std::size_t offset, std::string_view text)
{
    return offset <= bytes.size() && bytes.substr(offset).starts_with(text);
}

// How a container's chunks are laid out.
struct ChunkLayout {
    std::size_t idBytes;        // 4, or a 16-byte GUID whose first four bytes name the chunk
    std::size_t sizeBytes;      // 4 or 8
    ByteOrder order;
    std::uint64_t headerInSize; // the bytes of the chunk's own header that its size counts
    std::uint64_t align;        // chunks start at multiples of this
    bool textNames;             // a chunk's name is four characters of text (no GUID, no binary)
};

constexpr ChunkLayout kRiffChunks{4, 4, ByteOrder::little, 0, 2, true};
constexpr ChunkLayout kRifxChunks{4, 4, ByteOrder::big, 0, 2, true};
constexpr ChunkLayout kWave64Chunks{16, 8, ByteOrder::little, 24, 8, false};
constexpr ChunkLayout kIffChunks{4, 4, ByteOrder::big, 0, 2, true};
constexpr ChunkLayout kCafChunks{4, 8, ByteOrder::big, 0, 1, false};

struct Chunk {
    std::string id;            // four characters
    std::uint64_t start = 0;   // offset of the chunk's header
    std::uint64_t content = 0; // offset of what follows the chunk's header
    std::uint64_t size = 0;    // of what follows the header, as the header gives it
};

// Whether id is a chunk name: four characters of text, as every reader of these files takes them.
bool isChunkName(std::string_view id)
{
    return id.size() == 4 && std::ranges::all_of(id, [](char c) { return c >= ' ' && c <= '~'; });
}

// A chunk's name from the file, quoted, with anything but printable text escaped ("\x00").
std::string chunkName(std::string_view id)
{
    std::string shown = "\"";
    for (const char c : id) {
        if (c >= ' ' && c <= '~' && c != '"' && c != '\\') {
            shown += c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
            shown += escape;
        }
    }
    return shown + "\"";
}

// How a walk through a file's chunks ended.
struct ChunkWalk {
    // Why the chunks cannot be followed further ("chunk "junk" at byte 36 claims ..."); empty when the walk
    // reached the end of the file or stopped where its visitor asked.
    std::string fault;
};

// Calls visit(chunk) for each chunk from offset on, in order, until the file ends, visit returns false, or
// the chunks cannot be followed further (the walk's fault says why). Each step moves past a chunk's header,
// so the walk ends within the file's size; its bytes are read a window at a time.
template <class Visit>
ChunkWalk walkChunks(const FileBytes& file, std::uint64_t offset, const ChunkLayout& layout, Visit visit)
{
    ChunkWalk walk;
    const std::uint64_t headerBytes = layout.idBytes + layout.sizeBytes;
    Chunk odd;               // the chunk before, when oddBefore: its size was odd, and a pad byte follows it
    bool oddBefore = false;
    const auto at = [](std::uint64_t offset) { return "at byte " + std::to_string(offset); };
    while (offset + headerBytes <= file.size()) {
        const std::string_view header = file.view(offset, static_cast<std::size_t>(headerBytes));
        if (header.size() != headerBytes) {
            walk.fault = "the file cannot be read " + at(offset);
            return walk;
        }
        Chunk chunk{std::string(header.substr(0, 4)), offset, offset + headerBytes, 0};
        const std::uint64_t size = numberAt(header, layout.idBytes, layout.sizeBytes, layout.order);
        const std::uint64_t room = file.size() - chunk.content;
        if (layout.textNames && !isChunkName(chunk.id)) {
            walk.fault = "no chunk starts " + at(offset) + " (" + chunkName(chunk.id) + " is no chunk name)";
        } else if (size < layout.headerInSize) {
            walk.fault = "chunk " + chunkName(chunk.id) + " " + at(offset) + " gives a size of " + std::to_string(size) +
                         " bytes, less than its own " + std::to_string(layout.headerInSize) + "-byte header";
        } else {
            chunk.size = size - layout.headerInSize;
            if (!visit(chunk))
                return walk;
            if (chunk.size > room)
                walk.fault = "chunk " + chunkName(chunk.id) + " " + at(offset) + " claims " + std::to_string(chunk.size) +
                             " bytes, past the end of the file (" + std::to_string(file.size()) + " bytes)";
        }
        if (!walk.fault.empty()) {
            // A chunk of odd size written without its pad byte puts the next chunk a byte before where the
            // walk looks for it.
            if (oddBefore && layout.textNames) {
                const std::string_view unpadded = file.view(offset - 1, static_cast<std::size_t>(headerBytes));
                if (unpadded.size() == headerBytes && isChunkName(unpadded.substr(0, 4)) &&
                    numberAt(unpadded, layout.idBytes, layout.sizeBytes, layout.order) <= room + 1)
                    walk.fault = "chunk " + chunkName(odd.id) + " " + at(odd.start) + " has an odd size (" +
                                 std::to_string(odd.size) + " bytes) without the pad byte that must follow it (the next chunk starts " +
                                 at(offset - 1) + ", not " + std::to_string(offset) + ")";
            }
            return walk;
        }
        const std::uint64_t end = chunk.content + chunk.size;
        offset = (end + layout.align - 1) / layout.align * layout.align;
        oddBefore = offset != end;
        if (oddBefore)
            odd = std::move(chunk);
    }
    return walk;
}

// Where the sound file library stops reading a header: it reads the chunks before the one holding the
// samples into a buffer it does not let grow beyond 64 KB (larger chunks it may skip with a seek), so a
// file whose sample chunk starts past that, after many small chunks, is refused as having none.
constexpr std::uint64_t kLibraryHeaderReach = 65000;

// What the chunks of a WAVE file (RIFF, RIFX, RF64 or Wave64) say, read directly: the library's own reading
// of a header it does not take gives no reason a user can act on, and it counts only the frames a file
// holds.
struct WavHeader {
    enum class Kind { riff, rf64, wave64 } kind = Kind::riff;
    bool hasFormat = false;
    std::uint32_t formatTag = 0; // the extensible format's sub-format when it has one
    std::uint64_t channels = 0;
    std::uint64_t rate = 0;
    std::uint64_t blockAlign = 0;
    std::uint64_t bits = 0;
    int dataChunks = 0;
    std::uint64_t firstDataStart = 0; // offset of the first data chunk's header
    std::uint64_t firstDataChunks = 0; // the chunks before it
    std::uint64_t firstDataSize = 0; // after the first data chunk's header
    std::uint64_t firstDataEnd = 0;  // offset just past what the first data chunk announces
    std::uint64_t rf64Frames = 0;    // the frame count of an RF64 file's ds64 chunk
    std::uint64_t fileSize = 0;
    ChunkWalk walk;
    const char* name() const
    {
        return kind == Kind::rf64 ? "RF64" : kind == Kind::wave64 ? "Wave64" : "WAV";
    }
};

constexpr std::uint32_t kWavPcm = 1;
constexpr std::uint32_t kWavFloat = 3;
constexpr std::uint32_t kWavExtensible = 0xFFFE;
constexpr std::uint32_t kOpenLength32 = 0xFFFFFFFFu; // a 32-bit length a streaming writer left open

// Empty when the file does not begin as a WAVE file. Walks every chunk when whole is set, else only up to
// the format and the first data chunk.
std::optional<WavHeader> readWavHeader(const FileBytes& file, bool whole)
{
    const std::string start = file.at(0, 40);
    WavHeader wav;
    std::uint64_t offset = 12;
    ChunkLayout layout = kRiffChunks;
    if (holds(start, 8, "WAVE") && (start.starts_with("RF64") || start.starts_with("BW64"))) {
        wav.kind = WavHeader::Kind::rf64;
    } else if (start.starts_with("riff") && holds(start, 24, "wave")) {
        wav.kind = WavHeader::Kind::wave64;
        offset = 40;
        layout = kWave64Chunks;
    } else if (start.starts_with("RIFX") && holds(start, 8, "WAVE")) {
        layout = kRifxChunks;
    } else if (!start.starts_with("RIFF") || !holds(start, 8, "WAVE")) {
        return std::nullopt;
    }
    const ByteOrder order = layout.order;
    wav.fileSize = file.size();
    std::uint64_t rf64DataSize = 0;
    std::uint64_t firstDataContent = 0;
    std::uint64_t visited = 0;
    wav.walk = walkChunks(file, offset, layout, [&](const Chunk& chunk) {
        ++visited;
        if (chunk.id == "fmt " && !wav.hasFormat) {
            const std::string format =
                file.at(chunk.content, static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size, 26)));
            if (format.size() >= 16) {
                wav.hasFormat = true;
                wav.formatTag = static_cast<std::uint32_t>(numberAt(format, 0, 2, order));
                wav.channels = numberAt(format, 2, 2, order);
                wav.rate = numberAt(format, 4, 4, order);
                wav.blockAlign = numberAt(format, 12, 2, order);
                wav.bits = numberAt(format, 14, 2, order);
                if (wav.formatTag == kWavExtensible && format.size() == 26)
                    wav.formatTag = static_cast<std::uint32_t>(numberAt(format, 24, 2, order));
            }
        } else if (chunk.id == "ds64" && wav.kind == WavHeader::Kind::rf64) {
            const std::string sizes = file.at(chunk.content, 24);
            rf64DataSize = numberAt(sizes, 8, 8, ByteOrder::little);
            wav.rf64Frames = numberAt(sizes, 16, 8, ByteOrder::little);
        } else if (chunk.id == "data" && ++wav.dataChunks == 1) {
            wav.firstDataStart = chunk.start;
            wav.firstDataChunks = visited - 1;
            firstDataContent = chunk.content;
            wav.firstDataSize = chunk.size;
        }
        return whole || !wav.hasFormat || wav.dataChunks == 0;
    });
    // An RF64 file's data chunk leaves its 32-bit size open for the ds64 chunk's.
    if (wav.kind == WavHeader::Kind::rf64 && wav.firstDataSize == kOpenLength32)
        wav.firstDataSize = rf64DataSize;
    wav.firstDataEnd = firstDataContent + wav.firstDataSize;
    return wav;
}

// Why the chunks of a WAVE file lead to no format or data chunk; empty when they lead to both.
std::string wavChunksFault(const WavHeader& wav)
{
    if (wav.hasFormat && wav.dataChunks > 0)
        return {};
    const std::string missing = wav.hasFormat ? "data" : "format";
    if (!wav.walk.fault.empty())
        return "the " + std::string(wav.name()) + " file's chunks cannot be followed to a " + missing + " chunk: " + wav.walk.fault;
    return "the " + std::string(wav.name()) + " file has no " + missing + " chunk";
}

// The frames a WAVE file's header gives when the file ends before them (RF64's frame count always): the
// library reads such a file as far as it goes without a word. 0 when the header gives none, a length left
// open by a streaming writer (0 or all ones) included.
std::uint64_t wavFramesBeyondTheEnd(const WavHeader& wav)
{
    const bool open = wav.firstDataSize == 0 || wav.firstDataSize == kOpenLength32 ||
                      wav.firstDataSize == ~std::uint64_t{0};
    if (wav.dataChunks == 0 || open || wav.blockAlign == 0 || wav.firstDataEnd <= wav.fileSize)
        return wav.rf64Frames;
    return std::max(wav.rf64Frames, wav.firstDataSize / wav.blockAlign);
}

// Whether an AIFF-C file's compression type names samples stored as they are.
bool uncompressedAiff(std::string_view compression)
{
    constexpr std::string_view kUncompressed[] = {"NONE", "twos", "sowt", "fl32", "FL32", "fl64", "FL64"};
    return std::ranges::find(kUncompressed, compression) != std::end(kUncompressed);
}

// What the COMM and SSND chunks of an AIFF or AIFF-C file say.
struct AiffHeader {
    bool hasCommon = false;
    bool hasSound = false;
    std::uint64_t frames = 0;      // as the COMM chunk gives them
    std::uint64_t frameBytes = 0;  // 0 for compressed samples
    std::uint64_t soundBytes = 0;  // what the SSND chunk announces beyond the end of the file
    std::uint64_t commonStart = 0;  // offset of the COMM chunk's header
    std::uint64_t commonChunks = 0; // the chunks before it
    std::uint64_t soundStart = 0;   // offset of the SSND chunk's header
    std::uint64_t soundChunks = 0;  // the chunks before it
    ChunkWalk walk;

    // The frames the header gives: COMM's count or, for uncompressed samples, what an SSND chunk that runs
    // past the end of the file announces.
    std::uint64_t framesGiven() const { return frameBytes > 0 ? std::max(frames, soundBytes / frameBytes) : frames; }
    // Why the chunks lead to no COMM or SSND chunk; empty when they lead to both.
    std::string chunksFault() const
    {
        if (hasCommon && hasSound)
            return {};
        const std::string missing = hasCommon ? "SSND" : "COMM";
        if (!walk.fault.empty())
            return "the AIFF file's chunks cannot be followed to a " + missing + " chunk: " + walk.fault;
        return "the AIFF file has no " + missing + " chunk";
    }
};

// Empty when the file does not begin as an AIFF or AIFF-C file. Walks the chunks up to the COMM and SSND
// chunks.
std::optional<AiffHeader> readAiffHeader(const FileBytes& file)
{
    const std::string start = file.at(0, 12);
    const bool compressible = holds(start, 8, "AIFC");
    if (!start.starts_with("FORM") || (!holds(start, 8, "AIFF") && !compressible))
        return std::nullopt;
    AiffHeader aiff;
    std::uint64_t visited = 0;
    aiff.walk = walkChunks(file, 12, kIffChunks, [&](const Chunk& chunk) {
        ++visited;
        if (chunk.id == "COMM" && !aiff.hasCommon) {
            aiff.hasCommon = true;
            aiff.commonStart = chunk.start;
            aiff.commonChunks = visited - 1;
            const std::string common = file.at(chunk.content, 22);
            aiff.frames = numberAt(common, 2, 4, ByteOrder::big);
            const std::size_t kindAt = std::min<std::size_t>(18, common.size());
            if (!compressible || uncompressedAiff(std::string_view(common).substr(kindAt)))
                aiff.frameBytes = numberAt(common, 0, 2, ByteOrder::big) * // channels
                                  ((numberAt(common, 6, 2, ByteOrder::big) + 7) / 8); // bytes of a sample
        } else if (chunk.id == "SSND" && !aiff.hasSound) {
            aiff.hasSound = true;
            aiff.soundStart = chunk.start;
            aiff.soundChunks = visited - 1;
            if (chunk.content + chunk.size > file.size() && chunk.size >= 8) {
                // The chunk's data starts after its offset and block size fields, and the offset's bytes.
                const std::uint64_t skipped = 8 + numberAt(file.at(chunk.content, 4), 0, 4, ByteOrder::big);
                aiff.soundBytes = chunk.size > skipped ? chunk.size - skipped : 0;
            }
        }
        return !aiff.hasCommon || !aiff.hasSound;
    });
    return aiff;
}

// A Sun/NeXT (.au) header's fields.
struct AuHeader {
    std::uint64_t dataOffset = 0;
    std::uint64_t dataSize = 0; // all ones when left open: the audio then goes to the end of the file
    std::uint64_t frameBytes = 0; // 0 for compressed samples
};

std::optional<AuHeader> readAuHeader(const FileBytes& file)
{
    const std::string header = file.at(0, 24);
    if (!header.starts_with(".snd") && !header.starts_with("dns."))
        return std::nullopt;
    const ByteOrder order = header.starts_with(".snd") ? ByteOrder::big : ByteOrder::little;
    AuHeader au;
    au.dataOffset = numberAt(header, 4, 4, order);
    au.dataSize = numberAt(header, 8, 4, order);
    const std::uint64_t encoding = numberAt(header, 12, 4, order);
    const std::uint64_t channels = numberAt(header, 20, 4, order);
    // Bytes per sample of the uncompressed encodings: mu-law, 8 to 32-bit linear, float, double, A-law.
    constexpr std::pair<std::uint64_t, std::uint64_t> kSampleBytes[] = {
        {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 4}, {7, 8}, {27, 1}};
    const auto known = std::find_if(std::begin(kSampleBytes), std::end(kSampleBytes),
                                    [&](const auto& entry) { return entry.first == encoding; });
    if (known != std::end(kSampleBytes))
        au.frameBytes = known->second * channels;
    return au;
}

// The frames an AU header's data size gives; 0 when the size is left open or the samples are compressed.
std::uint64_t auFrames(const AuHeader& au)
{
    return au.dataSize == kOpenLength32 || au.frameBytes == 0 ? 0 : au.dataSize / au.frameBytes;
}

// Whether the library misreads an AU header's data size: it takes offset and size as signed 32-bit numbers,
// and where they reach 2^31 it finds no audio at all, however much the file holds.
bool libraryMisreadsAuSize(const AuHeader& au)
{
    return au.dataSize != kOpenLength32 && au.dataOffset + au.dataSize >= (std::uint64_t{1} << 31);
}

// The frames a CAF file's header gives, and those its bytes hold, when its data chunk runs past the end of
// the file (the library refuses such a file as "malformed"); only for samples in packets of one size.
std::optional<std::pair<std::uint64_t, std::uint64_t>> cafFramesBeyondTheEnd(const FileBytes& file)
{
    if (file.at(0, 4) != "caff")
        return std::nullopt;
    std::uint64_t packetBytes = 0, packetFrames = 0;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> frames;
    walkChunks(file, 8, kCafChunks, [&](const Chunk& chunk) {
        if (chunk.id == "desc") {
            const std::string description = file.at(chunk.content, 32);
            packetBytes = numberAt(description, 16, 4, ByteOrder::big);
            packetFrames = numberAt(description, 20, 4, ByteOrder::big);
        } else if (chunk.id == "data") {
            if (packetBytes > 0 && chunk.size != ~std::uint64_t{0} && chunk.size >= 4 &&
                chunk.content + chunk.size > file.size()) {
                // The data begins with a 4-byte edit count.
                const std::uint64_t held = file.size() > chunk.content + 4 ? file.size() - chunk.content - 4 : 0;
                frames.emplace(held / packetBytes * packetFrames, (chunk.size - 4) / packetBytes * packetFrames);
            }
            return false;
        }
        return true;
    });
    return frames;
}

// The frames an input's own header gives where the library counts only what the file holds: it reads a
// file that ends early as far as it goes, without a word. 0 where the header gives none. Throws FileError
// when the header's chunks cannot be followed to the one that gives the length: the file is never read
// without that check.
std::uint64_t framesTheHeaderGives(const std::string& path, int format)
{
    const FileBytes file(path);
    if (!file)
        return 0;
    const auto unchecked = [&](const std::string& fault) {
        return FileError("cannot check the length of " + quoted(path) + ": " + fault);
    };
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
        if (const auto wav = readWavHeader(file, false)) {
            if (const std::string fault = wavChunksFault(*wav); !fault.empty())
                throw unchecked(fault);
            return wavFramesBeyondTheEnd(*wav);
        }
        return 0;
    case SF_FORMAT_AIFF:
        if (const auto aiff = readAiffHeader(file)) {
            if (const std::string fault = aiff->chunksFault(); !fault.empty())
                throw unchecked(fault);
            return aiff->framesGiven();
        }
        return 0;
    case SF_FORMAT_AU:
        if (const auto au = readAuHeader(file))
            return auFrames(*au);
        return 0;
    default:
        return 0;
    }
}

// "lies at byte 65560, after 8190 other chunks: further into the file than the sound file library reads a
// header" when offset is past the library's reach and its reason (the library's) is that it found no such
// chunk.
std::optional<std::string> beyondTheLibrarysReach(std::uint64_t offset, std::uint64_t chunksBefore,
                                                  const std::string& reason)
{
    const bool foundNone = reason.find("'data' chunk") != std::string::npos || reason.find("SSND") != std::string::npos ||
                           reason.find("nternal error") != std::string::npos ||
                           reason.find("Channel count is zero") != std::string::npos; // no COMM chunk read
    if (offset <= kLibraryHeaderReach || !foundNone)
        return std::nullopt;
    return "lies at byte " + std::to_string(offset) + ", after " + std::to_string(chunksBefore) +
           " other chunks: further into the file than the sound file library reads a header";
}

// Why the library cannot open a WAVE file, in words that name the fault (to follow "cannot read "x.wav": ");
// empty when the header shows none of those faults.
std::optional<std::string> wavHeaderFault(const FileBytes& file, const std::string& reason)
{
    const auto wav = readWavHeader(file, true);
    if (!wav)
        return std::nullopt;
    if (!wav->walk.fault.empty() && (!wav->hasFormat || wav->dataChunks == 0))
        return wavChunksFault(*wav);
    if (wav->kind == WavHeader::Kind::riff) {
        const auto fault = [&]() -> std::optional<std::string> {
            if (!wav->hasFormat)
                return "has no format chunk (or a damaged one)";
            if (wav->channels == 0)
                return std::string("has 0 channels");
            if (wav->rate == 0)
                return std::string("has a sample rate of 0 Hz");
            if (wav->formatTag == kWavFloat && wav->bits != 32 && wav->bits != 64)
                return "has float samples of " + std::to_string(wav->bits) + " bits; float samples have 32 or 64 bits";
            if (wav->formatTag == kWavPcm && (wav->bits == 0 || wav->bits > 32))
                return "has integer samples of " + std::to_string(wav->bits) + " bits; WAV files have 8 to 32 bits";
            if (wav->blockAlign == 0)
                return std::string("gives 0 bytes per frame");
            if (wav->dataChunks == 0)
                return std::string("has no data chunk");
            if (wav->dataChunks > 1)
                return "has " + std::to_string(wav->dataChunks) + " data chunks; a WAV file has one";
            return std::nullopt;
        }();
        if (fault)
            return "the WAV file " + *fault;
    }
    if (wav->hasFormat && wav->dataChunks > 0)
        if (const auto far = beyondTheLibrarysReach(wav->firstDataStart, wav->firstDataChunks, reason))
            return "the " + std::string(wav->name()) + " file's data chunk " + *far;
    return std::nullopt;
}

// The same for an AIFF or AIFF-C file.
std::optional<std::string> aiffHeaderFault(const FileBytes& file, const std::string& reason)
{
    const auto aiff = readAiffHeader(file);
    if (!aiff)
        return std::nullopt;
    if (const std::string fault = aiff->chunksFault(); !fault.empty())
        return fault;
    // The library needs both chunks; the one further into the file.
    const bool soundLast = aiff->soundStart > aiff->commonStart;
    if (const auto far = beyondTheLibrarysReach(soundLast ? aiff->soundStart : aiff->commonStart,
                                                soundLast ? aiff->soundChunks : aiff->commonChunks, reason))
        return std::string("the AIFF file's ") + (soundLast ? "SSND" : "COMM") + " chunk " + *far;
    return std::nullopt;
}

// Whether bytes begin as MPEG audio does: an ID3 tag, or a frame's sync bits.
bool beginsAsMpeg(std::string_view bytes)
{
    return bytes.starts_with("ID3") ||
           (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && (static_cast<unsigned char>(bytes[1]) & 0xE0) == 0xE0);
}

// Virtual I/O that reads a regular file with some of its bytes replaced, for a header the library misreads.
struct PatchedFile {
    const FileBytes* file = nullptr;
    std::uint64_t patchAt = 0;
    std::string patch;
    std::uint64_t position = 0;
};

sf_count_t patchedLength(void* user)
{
    return static_cast<sf_count_t>(static_cast<PatchedFile*>(user)->file->size());
}

sf_count_t patchedSeek(sf_count_t offset, int whence, void* user)
{
    auto& patched = *static_cast<PatchedFile*>(user);
    const sf_count_t base = whence == SEEK_CUR   ? static_cast<sf_count_t>(patched.position)
                            : whence == SEEK_END ? static_cast<sf_count_t>(patched.file->size())
                                                 : 0;
    if (base + offset < 0)
        return -1;
    patched.position = static_cast<std::uint64_t>(base + offset);
    return base + offset;
}

sf_count_t patchedRead(void* bytes, sf_count_t size, void* user)
{
    auto& patched = *static_cast<PatchedFile*>(user);
    auto* out = static_cast<char*>(bytes);
    sf_count_t done = 0;
    while (done < size) {
        const ssize_t read = ::pread(patched.file->descriptor(), out + done, static_cast<std::size_t>(size - done),
                                     static_cast<off_t>(patched.position + static_cast<std::uint64_t>(done)));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            break;
        done += read;
    }
    // The replaced bytes that fall within what was read.
    for (std::size_t i = 0; i < patched.patch.size(); ++i) {
        const std::uint64_t at = patched.patchAt + i;
        if (at >= patched.position && at < patched.position + static_cast<std::uint64_t>(done))
            out[at - patched.position] = patched.patch[i];
    }
    patched.position += static_cast<std::uint64_t>(done);
    return done;
}

sf_count_t patchedWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t patchedTell(void* user)
{
    return static_cast<sf_count_t>(static_cast<PatchedFile*>(user)->position);
}

// Virtual I/O over an OutputFile's descriptor, so that a failed write keeps the system's reason (the
// library reports some failures, of FLAC's encoder above all, as success).
sf_count_t outputLength(void* user)
{
    struct stat status {};
    return ::fstat(static_cast<OutputFile*>(user)->descriptor(), &status) == 0 ? status.st_size : -1;
}

sf_count_t outputSeek(sf_count_t offset, int whence, void* user)
{
    return ::lseek(static_cast<OutputFile*>(user)->descriptor(), offset, whence);
}

sf_count_t outputRead(void* bytes, sf_count_t size, void* user)
{
    const ssize_t read = ::read(static_cast<OutputFile*>(user)->descriptor(), bytes, static_cast<std::size_t>(size));
    return read < 0 ? 0 : read;
}

sf_count_t outputWrite(const void* bytes, sf_count_t size, void* user)
{
    return static_cast<sf_count_t>(static_cast<OutputFile*>(user)->writeSome(bytes, static_cast<std::size_t>(size)));
}

sf_count_t outputTell(void* user)
{
    return ::lseek(static_cast<OutputFile*>(user)->descriptor(), 0, SEEK_CUR);
}

FileError endsEarly(const std::string& path, std::uint64_t held, std::uint64_t given,
                    const std::string& decoder = "")
{
    return FileError(quoted(path) + " ends after " + std::to_string(held) + " of the " +
                     std::to_string(given) + " frames its header gives" +
                     (decoder.empty() ? "" : " (" + decoder + ")"));
}

// Decodes up to limit frames into a scratch buffer and returns how many there were.
std::uint64_t framesUpTo(SNDFILE* file, int channels, std::uint64_t limit)
{
    constexpr sf_count_t kChunkFrames = 1 << 14;
    std::vector<float> scratch(static_cast<std::size_t>(kChunkFrames) * static_cast<std::size_t>(channels));
    std::uint64_t frames = 0;
    while (frames < limit) {
        const sf_count_t read = sf_readf_float(file, scratch.data(), kChunkFrames);
        if (read <= 0)
            break;
        frames += static_cast<std::uint64_t>(read);
    }
    return frames;
}

} // namespace

void SampleCount::add(SampleSpot spot)
{
    if (count++ == 0)
        first = spot;
}

std::string describeSpot(SampleSpot spot, double sampleRate)
{
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", static_cast<double>(spot.frame) / sampleRate);
    return "frame " + std::to_string(spot.frame) + " (" + time + " s) of channel " +
           std::to_string(spot.channel + 1);
}

bool acceptedRate(double rate)
{
    return rate >= 8000.0 && rate <= 384000.0 && rate == std::floor(rate);
}

InputAudio readAudio(const std::string& path)
{
    SF_INFO info{};
    // The file's own bytes, for what the library does not say: opened after the library's open, which waits
    // for a FIFO's writer (opening it before would let the writer in, and closing it would leave the writer
    // without a reader). Declared before the library's handle, which may read through it.
    std::optional<FileBytes> header;
    PatchedFile patched;
    SF_VIRTUAL_IO patchedIo{patchedLength, patchedSeek, patchedRead, patchedWrite, patchedTell};
    SoundFile file(sf_open(path.c_str(), SFM_READ, &info), sf_close);
    if (!file) {
        const std::string reason = libraryReason(sf_strerror(nullptr));
        const FileBytes& bytes = header.emplace(path);
        if (const auto frames = cafFramesBeyondTheEnd(bytes))
            throw endsEarly(path, frames->first, frames->second);
        if (const auto fault = wavHeaderFault(bytes, reason))
            throw FileError("cannot read " + quoted(path) + ": " + *fault);
        if (const auto fault = aiffHeaderFault(bytes, reason))
            throw FileError("cannot read " + quoted(path) + ": " + *fault);
        // The library says this of a regular file when it took it for MPEG audio (by its name or its first
        // bytes) and its decoder found no frame in it.
        if (bytes && reason.starts_with("File does not exist or is not a regular file"))
            throw FileError("cannot read " + quoted(path) + ": not a sound file the library reads (" +
                            (beginsAsMpeg(bytes.view(0, 4)) ? "it begins as MPEG audio" : "taken for MPEG audio") +
                            ", but no MPEG frame can be decoded from its " + std::to_string(bytes.size()) +
                            " bytes: too short or damaged)");
        // The library's internal errors name no fault of the file.
        if (reason.find("nternal error") != std::string::npos)
            throw FileError("cannot read " + quoted(path) + ": its header is damaged or of a kind not read here (" +
                            reason + ")");
        throw FileError("cannot read " + quoted(path) + ": " + reason);
    }
    // An AU header whose data size the library misreads is read with that size left open, as far as the
    // file holds audio; its own count is compared with the frames read below.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AU) {
        const FileBytes& bytes = header.emplace(path);
        if (const auto au = readAuHeader(bytes); bytes && au && libraryMisreadsAuSize(*au)) {
            patched = PatchedFile{&bytes, 8, std::string(4, '\xFF'), 0};
            info = SF_INFO{};
            file.reset(sf_open_virtual(&patchedIo, SFM_READ, &info, &patched));
            if (!file)
                throw FileError("cannot read " + quoted(path) + ": " + libraryReason(sf_strerror(nullptr)));
        }
    }
    if (info.channels < 1 || info.channels > 2)
        throw FileError(quoted(path) + " has " + std::to_string(info.channels) + " channels; mono or stereo files only");
    if (!acceptedRate(info.samplerate))
        throw FileError(quoted(path) + " has a sample rate of " + std::to_string(info.samplerate) +
                        " Hz; rates from 8000 to 384000 Hz only");
    // The library gives SF_COUNT_MAX for a length the header leaves open.
    const bool announced = info.frames != SF_COUNT_MAX;
    const auto tooLong = [&] {
        return FileError(quoted(path) + " is too long: more than " + std::to_string(kMaxInputFrames) + " frames");
    };
    if (info.frames < 0)
        throw tooLong();
    // A header may claim more than the file holds: past the bound, the frames are counted before any memory
    // is taken for them, and a file that ends early is told as such.
    if (announced && static_cast<std::uint64_t>(info.frames) > kMaxInputFrames) {
        const std::uint64_t held = framesUpTo(file.get(), info.channels, kMaxInputFrames + 1);
        if (held > kMaxInputFrames)
            throw tooLong();
        throw endsEarly(path, held, static_cast<std::uint64_t>(info.frames));
    }

    InputAudio input;
    Audio& audio = input.audio;
    audio.sampleRate = info.samplerate;
    audio.channels = info.channels;
    const auto channels = static_cast<std::size_t>(info.channels);
    // The buffer grows with what is decoded, never to what the header claims.
    constexpr std::size_t kChunkFrames = std::size_t{1} << 16;
    std::size_t frames = 0;
    for (;;) {
        // One frame more than the bound tells a file that is too long.
        const std::size_t wanted = std::min(kChunkFrames, kMaxInputFrames + 1 - frames);
        audio.frames.resize((frames + wanted) * channels);
        float* chunk = audio.frames.data() + frames * channels;
        const sf_count_t read = std::max<sf_count_t>(sf_readf_float(file.get(), chunk, static_cast<sf_count_t>(wanted)), 0);
        const std::span samples(chunk, static_cast<std::size_t>(read) * channels);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const SampleSpot spot{frames + i / channels, static_cast<int>(i % channels)};
            if (!std::isfinite(samples[i])) {
                samples[i] = 0.0f;
                input.notFinite.add(spot);
            } else if (std::fabs(samples[i]) > kLoudInput) {
                input.loud.add(spot);
            }
        }
        frames += static_cast<std::size_t>(read);
        if (frames > kMaxInputFrames)
            throw tooLong();
        if (static_cast<std::size_t>(read) < wanted)
            break;
    }
    audio.frames.resize(frames * channels);

    const std::string decoder = sf_error(file.get()) != SF_ERR_NO_ERROR ? libraryReason(sf_strerror(file.get())) : "";
    const std::uint64_t given = std::max(announced ? static_cast<std::uint64_t>(info.frames) : 0,
                                         framesTheHeaderGives(path, info.format));
    if (frames < given)
        throw endsEarly(path, frames, given, decoder);
    if (!decoder.empty())
        throw FileError(quoted(path) + " cannot be read after frame " + std::to_string(frames) + ": " + decoder);
    // An Ogg stream gives its length in its last page; without that page, the file was cut short.
    if (!announced && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG)
        throw FileError(quoted(path) + " ends after " + std::to_string(frames) +
                        " frames, before the last page of its stream");
    return input;
}

int outputFormatFor(const std::string& path)
{
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    std::string extension = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (extension == "flac")
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    if (extension == "aif" || extension == "aiff")
        return SF_FORMAT_AIFF | SF_FORMAT_PCM_24;
    return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
}

void writeAudio(OutputFile& file, const Audio& audio)
{
    SF_INFO info{};
    info.samplerate = static_cast<int>(audio.sampleRate);
    info.channels = audio.channels;
    info.format = outputFormatFor(file.path());
    // The header is completed last, at the start of the file.
    if (::lseek(file.descriptor(), 0, SEEK_CUR) < 0)
        throw FileError(cannotWriteIntoAPipe(file.path()));
    SF_VIRTUAL_IO io{outputLength, outputSeek, outputRead, outputWrite, outputTell};
    SNDFILE* handle = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    const auto failure = [&](const std::string& reason) {
        return FileError(file.error() != 0 ? cannotWrite(file.path(), file.error())
                                           : "cannot write " + quoted(file.path()) + ": " + libraryReason(reason));
    };
    if (!handle)
        throw failure(sf_strerror(nullptr));
    sf_command(handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const auto frames = static_cast<sf_count_t>(audio.frameCount());
    const bool written = sf_writef_float(handle, audio.frames.data(), frames) == frames;
    // FLAC writes its header with the first frames: without any, the file would stay empty.
    if (frames == 0)
        sf_command(handle, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    const std::string reason = sf_strerror(handle);
    const int closed = sf_close(handle);
    if (!written || closed != 0 || file.error() != 0)
        throw failure(written ? sf_error_number(closed) : reason);
    file.finish();
}

} // namespace hqz::tools
