/*
 * Builds a pack file in memory. Each record's audio is encoded as mono 24-bit FLAC into a growable
 * byte buffer through the encoder's stream callbacks. writePack then lays out a header, a
 * catalogue of fixed 60-byte entries and the FLAC blobs; each blob is preceded by 16 random bytes
 * and padded to a multiple of 16. All random bytes come from one NoiseSource seeded by the caller.
 * Set PackFaults fields replace the magic, catalogue length, entry count, every blob offset or
 * size, or cut the result short.
 */
#include "tools/stagepack/PackWriter.h"

#include "tools/stagepack/StageSynthesiser.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

// Integers and floats are copied with memcpy in native layout, so this assertion is what keeps the
// pack little-endian.
static_assert(std::endian::native == std::endian::little, "the pack is written in host byte order");

namespace hqz::stagepack {

namespace {

// 4 magic bytes + 4 catalogue length + 528 random bytes (512 + 16, written at offset 8).
constexpr size_t headerSize = 536;
// 4 name bytes + 3 uint32 + 6 position floats + gain float + two uint64 = 60.
constexpr size_t entrySize = 60;

struct MemoryStream
{
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

// Grows the buffer only when a write runs past its end and otherwise overwrites in place, because
// the encoder seeks back on finish to rewrite the stream header.
FLAC__StreamEncoderWriteStatus writeBytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t count,
                                          uint32_t, uint32_t, void* client)
{
    auto* stream = static_cast<MemoryStream*>(client);
    if (stream->position + count > stream->bytes.size())
        stream->bytes.resize(stream->position + count);
    std::memcpy(stream->bytes.data() + stream->position, buffer, count);
    stream->position += count;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seekTo(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client)
{
    auto* stream = static_cast<MemoryStream*>(client);
    // Seeking exactly to the end is allowed; only offsets beyond it fail.
    if (offset > stream->bytes.size())
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    stream->position = static_cast<size_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tellPosition(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client)
{
    *offset = static_cast<const MemoryStream*>(client)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

template <typename T>
void put(std::vector<uint8_t>& out, size_t at, T value)
{
    std::memcpy(out.data() + at, &value, sizeof value);
}

void putRandom(std::vector<uint8_t>& out, size_t at, size_t count, NoiseSource& random)
{
    for (size_t i = 0; i < count; ++i)
        out[at + i] = static_cast<uint8_t>(random.next() >> 56);
}

} // namespace

std::vector<uint8_t> encodeFlac24(const std::vector<float>& samples, unsigned sampleRate)
{
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    if (!encoder)
        throw std::runtime_error("cannot create a FLAC encoder");
    bool ok = FLAC__stream_encoder_set_channels(encoder, 1) &&
              FLAC__stream_encoder_set_bits_per_sample(encoder, 24) &&
              FLAC__stream_encoder_set_sample_rate(encoder, sampleRate) &&
              FLAC__stream_encoder_set_compression_level(encoder, 5) &&
              FLAC__stream_encoder_set_blocksize(encoder, 4096) &&
              FLAC__stream_encoder_set_total_samples_estimate(encoder, samples.size());
    MemoryStream stream;
    if (ok)
        ok = FLAC__stream_encoder_init_stream(encoder, writeBytes, seekTo, tellPosition, nullptr, &stream) ==
             FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    std::vector<FLAC__int32> pcm(4096);
    // Feeds full 4096-sample chunks with a shorter last one, e.g. 10000 samples go in as 4096,
    // 4096 and 1808.
    for (size_t done = 0; ok && done < samples.size(); done += pcm.size()) {
        const size_t n = std::min(pcm.size(), samples.size() - done);
        for (size_t i = 0; i < n; ++i) {
            // Scales to 24-bit: 0.5 gives 4194304 and -1.0 gives -8388608, while 1.0 gives 8388608
            // and is clamped to 8388607.
            const double v = std::clamp(static_cast<double>(samples[done + i]), -1.0, 1.0) * 8388608.0;
            pcm[i] = static_cast<FLAC__int32>(std::clamp(std::lround(v), -8388608L, 8388607L));
        }
        ok = FLAC__stream_encoder_process_interleaved(encoder, pcm.data(), static_cast<uint32_t>(n));
    }
    // finish is evaluated first so it runs even after an earlier failure; its result is combined
    // with ok.
    ok = FLAC__stream_encoder_finish(encoder) && ok;
    FLAC__stream_encoder_delete(encoder);
    if (!ok)
        throw std::runtime_error("FLAC encoding failed");
    return std::move(stream.bytes);
}

uint32_t catalogueLength(size_t count)
{
    const size_t plain = 4 + entrySize * count;
    // Always rounds up to the next multiple of 16 and adds a full 16 when already aligned: one
    // entry gives 64, which becomes 80, and zero entries give 16.
    return static_cast<uint32_t>(plain + 16 - plain % 16);
}

std::vector<uint8_t> writePack(const std::vector<PackRecord>& records, uint64_t seed, const PackFaults& faults)
{
    NoiseSource random(seed);
    const uint32_t catLength = catalogueLength(records.size());
    const size_t blobsStart = headerSize + catLength;

    std::vector<uint64_t> offsets;
    size_t total = blobsStart;
    for (const PackRecord& r : records) {
        offsets.push_back(total);
        // Each blob takes 16 random bytes, the FLAC data and 1 to 16 pad bytes, e.g. 100 FLAC
        // bytes occupy 16 + 100 + 12 = 128.
        total += 16 + r.flac.size() + (16 - r.flac.size() % 16);
    }

    std::vector<uint8_t> pack(total, 0);
    std::memcpy(pack.data(), faults.wrongMagic ? "VPAX" : "VPAD", 4);
    put<uint32_t>(pack, 4, faults.catalogueLength.value_or(catLength));
    putRandom(pack, 8, 512 + 16, random);

    size_t at = headerSize;
    put<uint32_t>(pack, at, faults.entryCount.value_or(static_cast<uint32_t>(records.size())));
    at += 4;
    for (size_t i = 0; i < records.size(); ++i, at += entrySize) {
        const PackRecord& r = records[i];
        char name[4] = {0, 0, 0, 0};
        // Longer names are cut to 4 bytes; shorter ones stay zero-padded.
        std::memcpy(name, r.name.data(), std::min<size_t>(4, r.name.size()));
        std::memcpy(pack.data() + at, name, 4);
        put<uint32_t>(pack, at + 4, r.kind);
        put<uint32_t>(pack, at + 8, r.positionIndex);
        put<uint32_t>(pack, at + 12, r.angle);
        for (size_t c = 0; c < 3; ++c) {
            put<float>(pack, at + 16 + 4 * c, r.source[c]);
            put<float>(pack, at + 28 + 4 * c, r.mic[c]);
        }
        put<float>(pack, at + 40, r.gain);
        // Offsets count from the start of the pack, not from the blob area.
        put<uint64_t>(pack, at + 44, faults.blobOffset.value_or(offsets[i]));
        put<uint64_t>(pack, at + 52, faults.blobSize.value_or(r.flac.size()));
    }
    // Each padding byte holds the pad length, always 1 to 16. With one entry, `at` is 600 and the
    // catalogue ends at 616, so 16 bytes of value 16 follow.
    const uint8_t catPad = static_cast<uint8_t>(headerSize + catLength - at);
    std::fill(pack.begin() + static_cast<long>(at), pack.begin() + static_cast<long>(blobsStart), catPad);

    for (size_t i = 0; i < records.size(); ++i) {
        const PackRecord& r = records[i];
        size_t b = offsets[i];
        putRandom(pack, b, 16, random);
        std::memcpy(pack.data() + b + 16, r.flac.data(), r.flac.size());
        const size_t pad = 16 - r.flac.size() % 16;
        std::fill_n(pack.begin() + static_cast<long>(b + 16 + r.flac.size()), pad, static_cast<uint8_t>(pad));
    }
    // Truncation only shrinks; a length at or beyond the pack size leaves it whole.
    if (faults.truncateTo && *faults.truncateTo < pack.size())
        pack.resize(*faults.truncateTo);
    return pack;
}

} // namespace hqz::stagepack
