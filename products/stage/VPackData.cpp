/*
 * Parses an impulse pack held in memory and decodes its impulses. The constructor reads the fixed
 * header and the entry catalogue, then checks that the entries name exactly the nine microphones.
 * findImpulses picks one entry per microphone for a position and angle. loadImpulse copies that
 * entry's blob, decodes its FLAC stream to mono, trims it at the onset or a given cut, and scales
 * it. Onsets are cached per entry address under a shared mutex. Only the data pointer is kept, so
 * the caller's buffer must outlive the object.
 */
#include "products/stage/VPackData.h"

#include "common/dsp/FloatBufferPool.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

// readLe copies bytes without swapping them, so stored values come out right only on a
// little-endian host.
static_assert(std::endian::native == std::endian::little, "the pack is read in host byte order");

namespace hqz::stage::data {

namespace {

constexpr uint32_t packMagic = 0x44415056; // "VPAD"
// Layout: the magic at 0, the catalogue length at 4, a 512-byte block at 8 (8 + 512 = 520), a
// 16-byte block at 520 (520 + 16 = 536), and the catalogue from 536.
constexpr size_t keyMaterialOffset = 8;
constexpr size_t keyMaterialSize = 512;
constexpr size_t headerVectorOffset = 520;
constexpr size_t catalogueOffset = 536;
constexpr size_t blobVectorSize = 16;

// This order sets both the order of findImpulses' result and the name set that checkChannels
// requires.
const char* const microphoneNames[] = {"L", "C", "R", "SL", "SR", "WA", "WB", "MLL", "MLR"};

// State of one load, handed to the decoder callbacks.
struct FlacDecodeContext
{
    // Decoded mono samples; each frame appends to the end.
    std::vector<float> samples;
    // Points at loadImpulse's local copy of the blob; the context does not own it.
    const std::vector<uint8_t>* payload = nullptr;
    size_t readPosition = 0;
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    uint32_t bitsPerSample = 0;
    uint64_t totalSamples = 0;
    std::string vendor;
    std::vector<std::string> comments;
    bool metadataSeen = false;
    // Only the first error that arrives before the stream is complete is kept; loadImpulse throws
    // on it.
    std::optional<FLAC__StreamDecoderErrorStatus> firstError;
};

// Hands the decoder up to *bytes bytes from readPosition. For example, with a 100-byte payload,
// position 90 and a request for 64, it copies 10 bytes. Once the payload is used up it reports end
// of stream with zero bytes.
FLAC__StreamDecoderReadStatus readPayload(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                          void* client)
{
    auto& ctx = *static_cast<FlacDecodeContext*>(client);
    const auto& payload = *ctx.payload;
    if (ctx.readPosition < payload.size() && *bytes > 0) {
        const size_t n = std::min(*bytes, payload.size() - ctx.readPosition);
        std::memcpy(buffer, payload.data() + ctx.readPosition, n);
        ctx.readPosition += n;
        *bytes = n;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderWriteStatus writeFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* client)
{
    auto& ctx = *static_cast<FlacDecodeContext*>(client);
    const uint32_t channels = frame->header.channels;
    // Bit depth from STREAMINFO, or from the frame header when STREAMINFO gave 0 or more than 32.
    uint32_t bits = ctx.bitsPerSample;
    if (bits == 0 || bits > 32)
        bits = frame->header.bits_per_sample;
    // scale is 2^(1 - bits); for 16 bits that is 1/32768, which maps full-scale integers to about
    // ±1.
    const float scale = std::ldexp(1.0f, -static_cast<int>(bits) + 1);
    const size_t count = frame->header.blocksize;
    const size_t start = ctx.samples.size();
    ctx.samples.resize(start + count);
    float* out = ctx.samples.data() + start;
    if (channels == 1) {
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(buffer[0][i]) * scale;
    } else {
        // With several channels, each output sample is the mean of the scaled channel samples.
        for (size_t i = 0; i < count; ++i) {
            float sum = 0;
            for (uint32_t c = 0; c < channels; ++c)
                sum += static_cast<float>(buffer[c][i]) * scale;
            out[i] = sum / static_cast<float>(channels);
        }
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Runs for every metadata block, because makeDecoder asks for all of them. STREAMINFO supplies the
// rate, channels, depth and length; the Vorbis comment block supplies the vendor and the non-empty
// comments.
void readMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
{
    auto& ctx = *static_cast<FlacDecodeContext*>(client);
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
        const auto& info = metadata->data.stream_info;
        ctx.sampleRate = info.sample_rate;
        ctx.channels = info.channels;
        ctx.bitsPerSample = info.bits_per_sample;
        ctx.totalSamples = info.total_samples;
        ctx.metadataSeen = true;
    } else if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
        const auto& vc = metadata->data.vorbis_comment;
        if (vc.vendor_string.length > 0 && vc.vendor_string.entry)
            ctx.vendor.assign(reinterpret_cast<const char*>(vc.vendor_string.entry), vc.vendor_string.length);
        for (uint32_t i = 0; i < vc.num_comments; ++i)
            if (vc.comments[i].length > 0 && vc.comments[i].entry)
                ctx.comments.emplace_back(reinterpret_cast<const char*>(vc.comments[i].entry), vc.comments[i].length);
    }
}

// libFLAC reports lost sync on the blob's padding bytes once the last frame is through; an error after
// every announced sample was delivered is therefore no fault of the stream.
void noteError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client)
{
    auto& ctx = *static_cast<FlacDecodeContext*>(client);
    // A total of 0 means the length is unknown, so the stream never counts as complete and any
    // error is recorded.
    const bool complete = ctx.totalSamples != 0 && ctx.samples.size() >= ctx.totalSamples;
    if (!ctx.firstError && !complete)
        ctx.firstError = status;
}

struct DecoderDeleter
{
    void operator()(FLAC__StreamDecoder* decoder) const
    {
        // finish releases the decoding state before delete frees the decoder.
        FLAC__stream_decoder_finish(decoder);
        FLAC__stream_decoder_delete(decoder);
    }
};
using Decoder = std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter>;

// Builds a decoder that reads only through readPayload. The seek, tell, length and eof callbacks
// are null, so it cannot seek. Throws when the decoder cannot be created or initialised.
Decoder makeDecoder(FlacDecodeContext& ctx)
{
    Decoder decoder(FLAC__stream_decoder_new());
    if (!decoder)
        throw std::runtime_error("Failed to create FLAC decoder");
    FLAC__stream_decoder_set_metadata_respond_all(decoder.get());
    if (FLAC__stream_decoder_init_stream(decoder.get(), readPayload, nullptr, nullptr, nullptr, nullptr, writeFrame,
                                         readMetadata, noteError, &ctx) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        throw std::runtime_error("Failed to initialize FLAC decoder");
    return decoder;
}

template <typename T>
T readLe(const uint8_t* at)
{
    // memcpy avoids misaligned reads, since catalogue entries sit at arbitrary byte offsets.
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Reads one catalogue entry from its first 60 bytes. The 4-byte name need not end in a NUL;
// readers bound it with strnlen.
ImpulsePack::Entry readEntry(const uint8_t* at)
{
    ImpulsePack::Entry e;
    std::memcpy(e.name, at, 4);
    e.kind = readLe<uint32_t>(at + 4);
    e.positionIndex = readLe<uint32_t>(at + 8);
    e.angle = readLe<uint32_t>(at + 12);
    e.sourceX = readLe<float>(at + 16);
    e.sourceY = readLe<float>(at + 20);
    e.sourceZ = readLe<float>(at + 24);
    e.micX = readLe<float>(at + 28);
    e.micY = readLe<float>(at + 32);
    e.micZ = readLe<float>(at + 36);
    e.gain = readLe<float>(at + 40);
    e.offset = readLe<uint64_t>(at + 44);
    e.size = readLe<uint64_t>(at + 52);
    return e;
}

} // namespace

VPackData::VPackData(const uint8_t* data, size_t size)
{
    // readHeader must run first: checkChannels works on the entries it fills. Either one throws
    // std::runtime_error.
    readHeader(data, size);
    checkChannels();
}

void VPackData::readHeader(const uint8_t* data, size_t size)
{
    // Each size check comes just before the bytes it guards are read.
    if (size < 4)
        throw std::runtime_error("Failed to read magic number from memory data");
    if (readLe<uint32_t>(data) != packMagic)
        throw std::runtime_error("Invalid magic number in memory data");
    if (size < 8)
        throw std::runtime_error("Failed to read header size from memory data");
    const size_t catalogueLength = readLe<uint32_t>(data + 4);
    if (size < headerVectorOffset)
        throw std::runtime_error("Failed to read random block from memory data");
    keyMaterial_.assign(data + keyMaterialOffset, data + keyMaterialOffset + keyMaterialSize);
    if (size < catalogueOffset)
        throw std::runtime_error("Failed to read header IV from memory data");
    if (size < catalogueLength + catalogueOffset)
        throw std::runtime_error("Failed to read encrypted header from memory data");
    const uint8_t* catalogue = data + catalogueOffset;
    if (catalogueLength < 4)
        throw std::runtime_error("Header too short in memory data");
    const uint32_t count = readLe<uint32_t>(catalogue);
    // Caps the reservation at what the catalogue's length could hold, so a huge stored count
    // cannot reserve huge memory.
    entries_.reserve(std::min<size_t>(count, catalogueLength / ImpulsePack::storedEntrySize));
    for (size_t i = 0; i < count; ++i) {
        if (catalogueLength < 64 + ImpulsePack::storedEntrySize * i)
            throw std::runtime_error("Header data size mismatch in memory data");
        // Entry i starts after the 4-byte count, at 4 + storedEntrySize * i.
        entries_.push_back(readEntry(catalogue + 4 + ImpulsePack::storedEntrySize * i));
    }
    // Stored only once every check has passed; loadImpulse later reads blobs through this pointer.
    data_ = data;
    size_ = size;
}

void VPackData::checkChannels()
{
    channelNames_.assign(std::begin(microphoneNames), std::end(microphoneNames));
    std::set<std::string> names;
    for (const auto& e : entries_) {
        // Position indices and angles are gathered from every entry, whatever its kind.
        positionIndices_.insert(static_cast<int>(e.positionIndex));
        angles_.insert(static_cast<int>(e.angle));
        names.insert(std::string(e.name, strnlen(e.name, sizeof e.name)));
    }
    // Set comparison: repeated names pass, but a missing or extra name throws.
    if (names != std::set<std::string>(channelNames_.begin(), channelNames_.end()))
        throw std::runtime_error("Unexpected Channels!");
}

// Takes, for each microphone in order, the first entry of kind 1 at that position and angle. A
// microphone with no match is skipped, so the result can hold fewer than nine entries, and an
// index into it then no longer names a microphone. The pointers point into entries_.
std::vector<const ImpulsePack::Entry*> VPackData::findImpulses(int positionIndex, int angle) const
{
    std::vector<const ImpulsePack::Entry*> found;
    for (const std::string& name : channelNames_) {
        for (const auto& e : entries_) {
            if (e.kind == 1 && static_cast<int>(e.positionIndex) == positionIndex &&
                static_cast<int>(e.angle) == angle && name == std::string_view(e.name, strnlen(e.name, 4))) {
                found.push_back(&e);
                break;
            }
        }
    }
    return found;
}

std::optional<std::vector<float>> VPackData::loadImpulse(const ImpulsePack::Entry& entry,
                                                         std::optional<int64_t> cut) const
{
    // The blob: a 16-byte vector, the stream, 1..16 padding bytes. Compared without overflow, whatever
    // the catalogue says.
    const size_t start = static_cast<size_t>(std::min<uint64_t>(size_, entry.offset)) + blobVectorSize;
    if (start > size_)
        return std::nullopt;
    const size_t room = size_ - start;
    if (entry.size > room)
        return std::nullopt;
    // Rounds up to the next multiple of 16 and always adds at least one byte: 100 gives 112, and
    // 96 gives 112.
    const size_t padded = static_cast<size_t>(entry.size) + 16 - static_cast<size_t>(entry.size % 16);
    if (padded > room)
        return std::nullopt;
    const std::vector<uint8_t> payload(data_ + start, data_ + start + padded);

    FlacDecodeContext ctx;
    ctx.payload = &payload;
    {
        Decoder decoder = makeDecoder(ctx);
        if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder.get()) || !ctx.metadataSeen)
            throw std::runtime_error("Failed to read FLAC metadata");
    }

    // The second decoder must read the payload again from its start.
    ctx.readPosition = 0;
    ctx.samples = hqz::common::dsp::FloatBufferPool::shared().takeEmpty(
        static_cast<size_t>(std::min<uint64_t>(ctx.totalSamples, uint64_t(1) << 22)));
    {
        Decoder decoder = makeDecoder(ctx);
        if (!FLAC__stream_decoder_process_until_end_of_stream(decoder.get()))
            throw std::runtime_error("Error processing FLAC stream");
    }
    if (ctx.firstError)
        throw std::runtime_error(std::string("Error decoding FLAC: ") +
                                 FLAC__StreamDecoderErrorStatusString[*ctx.firstError]);
    // When the length is known, the decoded count must match it exactly.
    if (ctx.totalSamples != 0 && ctx.samples.size() != ctx.totalSamples)
        throw std::runtime_error("Error processing FLAC stream");
    if (ctx.samples.empty())
        return std::nullopt;

    std::vector<float>& samples = ctx.samples;
    const size_t n = samples.size();
    // The onset is computed and cached even when a cut is given.
    const size_t onset = getOnset(entry, samples);
    // A cut is clamped into 0..n; for example, -5 becomes 0, and a cut past the end becomes n.
    const size_t s = cut ? static_cast<size_t>(std::clamp<int64_t>(*cut, 0, static_cast<int64_t>(n))) : onset;

    // 0.2 ms of samples; at 48000 Hz, 9.6 truncates to 9.
    const auto fadeIn = static_cast<size_t>(static_cast<float>(ctx.sampleRate) * 0.0002f);
    // Zeroes everything up to s + fadeIn, so after the erase the impulse begins with fadeIn zero
    // samples.
    std::fill_n(samples.begin(), std::min(n, s + fadeIn), 0.0f);
    // When s equals n nothing is erased, and the whole buffer has already been zeroed.
    if (s < n)
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(s));

    // 10^1.5 ≈ 31.62, that is +30 dB, times the entry's own gain.
    const float gain = std::pow(10.0f, 1.5f) * entry.gain;
    for (float& v : samples)
        v *= gain;
    return std::move(samples);
}

// Returns the index of the first sample whose magnitude exceeds onsetThreshold, or 0 if none does.
// Results are cached by entry address. Two threads may compute the same entry at once;
// insert_or_assign then stores the same value twice.
size_t VPackData::getOnset(const ImpulsePack::Entry& entry, const std::vector<float>& samples) const
{
    {
        std::shared_lock lock(onsetLock_);
        if (auto it = onsets_.find(&entry); it != onsets_.end())
            return it->second;
    }
    size_t onset = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > onsetThreshold) {
            onset = i;
            break;
        }
    std::unique_lock lock(onsetLock_);
    onsets_.insert_or_assign(&entry, onset);
    return onset;
}

// Returns 0 for an entry that has never been loaded, the same as an onset at 0.
size_t VPackData::cachedOnset(const ImpulsePack::Entry& entry) const
{
    std::shared_lock lock(onsetLock_);
    const auto it = onsets_.find(&entry);
    return it == onsets_.end() ? 0 : it->second;
}

} // namespace hqz::stage::data
