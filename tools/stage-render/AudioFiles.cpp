#include "tools/stage-render/AudioFiles.h"

#include <sndfile.h>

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

std::uint32_t littleEndian(const unsigned char* bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// What the chunks of a RIFF WAVE file say, read directly (the library's own reading of a header it does not
// take gives no reason a user can act on).
struct WavHeader {
    bool hasFormat = false;
    std::uint32_t formatTag = 0; // the extensible format's sub-format when it has one
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::uint32_t blockAlign = 0;
    std::uint32_t bits = 0;
    int dataChunks = 0;
    std::uint64_t firstDataSize = 0; // after the first data chunk's header
    std::uint64_t firstDataEnd = 0;  // offset just past what the first data chunk announces
    std::uint64_t fileSize = 0;
};

constexpr std::uint32_t kWavPcm = 1;
constexpr std::uint32_t kWavFloat = 3;
constexpr std::uint32_t kWavExtensible = 0xFFFE;

// Empty when path is not a regular file beginning as a RIFF WAVE file.
std::optional<WavHeader> readWavHeader(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return std::nullopt;
    unsigned char riff[12];
    if (std::fread(riff, 1, sizeof riff, file.get()) != sizeof riff || std::string(riff, riff + 4) != "RIFF" ||
        std::string(riff + 8, riff + 12) != "WAVE")
        return std::nullopt;
    WavHeader wav;
    wav.fileSize = static_cast<std::uint64_t>(status.st_size);
    std::uint64_t offset = sizeof riff;
    for (int chunk = 0; chunk < 1000 && offset + 8 <= wav.fileSize; ++chunk) {
        unsigned char header[8];
        if (std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0 ||
            std::fread(header, 1, sizeof header, file.get()) != sizeof header)
            break;
        const std::string id(header, header + 4);
        const std::uint64_t size = littleEndian(header + 4, 4);
        offset += sizeof header;
        if (id == "fmt " && !wav.hasFormat) {
            unsigned char format[26] = {};
            const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof format));
            if (wanted < 16 || std::fread(format, 1, wanted, file.get()) != wanted)
                break;
            wav.hasFormat = true;
            wav.formatTag = littleEndian(format, 2);
            wav.channels = littleEndian(format + 2, 2);
            wav.rate = littleEndian(format + 4, 4);
            wav.blockAlign = littleEndian(format + 12, 2);
            wav.bits = littleEndian(format + 14, 2);
            if (wav.formatTag == kWavExtensible && wanted == sizeof format)
                wav.formatTag = littleEndian(format + 24, 2); // the sub-format's first two bytes
        } else if (id == "data") {
            if (++wav.dataChunks == 1) {
                wav.firstDataSize = size;
                wav.firstDataEnd = offset + size;
            }
        }
        offset += size + (size & 1);
    }
    return wav;
}

// The frames that a WAV file's data chunk announces, when the file ends before them. The library reads such
// a file as far as it goes without a word; the chunk sizes tell. Empty for anything else, a length left
// open by a streaming writer (0 or all ones) included.
std::optional<std::uint64_t> wavFramesBeyondTheEnd(const std::string& path)
{
    const auto wav = readWavHeader(path);
    if (!wav || wav->dataChunks == 0 || wav->firstDataSize == 0 || wav->firstDataSize == 0xFFFFFFFFu ||
        wav->blockAlign == 0 || wav->firstDataEnd <= wav->fileSize)
        return std::nullopt;
    return wav->firstDataSize / wav->blockAlign;
}

// Why the library cannot open a WAV file, in words that name the fault; empty when the header shows none
// of those faults.
std::optional<std::string> wavHeaderFault(const std::string& path)
{
    const auto wav = readWavHeader(path);
    if (!wav)
        return std::nullopt;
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

bool acceptedRate(double rate)
{
    return rate >= 8000.0 && rate <= 384000.0 && rate == std::floor(rate);
}

InputAudio readAudio(const std::string& path)
{
    SF_INFO info{};
    const SoundFile file(sf_open(path.c_str(), SFM_READ, &info), sf_close);
    if (!file) {
        const std::string reason = libraryReason(sf_strerror(nullptr));
        if (const auto fault = wavHeaderFault(path))
            throw FileError("cannot read " + quoted(path) + ": the WAV file " + *fault);
        // The library's internal errors name no fault of the file.
        if (reason.find("nternal error") != std::string::npos)
            throw FileError("cannot read " + quoted(path) + ": its header is damaged or of a kind not read here (" +
                            reason + ")");
        throw FileError("cannot read " + quoted(path) + ": " + reason);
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
        throw FileError(quoted(path) + " ends after " + std::to_string(held) + " of the " +
                        std::to_string(info.frames) + " frames its header gives");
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
        for (float& sample : std::span(chunk, static_cast<std::size_t>(read) * channels)) {
            if (!std::isfinite(sample)) {
                sample = 0.0f;
                ++input.notFinite;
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
    if (announced && frames < static_cast<std::uint64_t>(info.frames))
        throw FileError(quoted(path) + " ends after " + std::to_string(frames) + " of the " +
                        std::to_string(info.frames) + " frames its header gives" +
                        (decoder.empty() ? "" : " (" + decoder + ")"));
    if (!decoder.empty())
        throw FileError(quoted(path) + " cannot be read after frame " + std::to_string(frames) + ": " + decoder);
    if (const int container = info.format & SF_FORMAT_TYPEMASK; container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX) {
        if (const auto beyond = wavFramesBeyondTheEnd(path); beyond && *beyond > frames)
            throw FileError(quoted(path) + " ends after " + std::to_string(frames) + " of the " +
                            std::to_string(*beyond) + " frames its header gives");
    }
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
