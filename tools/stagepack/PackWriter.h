#pragma once
// Writes impulse-response packs: FLAC encoding of one impulse and the pack layout around the streams.
//
// Pack layout (little-endian): "VPAD", uint32 catalogue length L, 512 bytes of key material, a 16-byte
// header vector, the catalogue (uint32 count, 60-byte entries, padding to L where every padding byte holds
// the padding length), then one blob per entry: a 16-byte vector, the FLAC stream, 1..16 padding bytes
// each holding the padding length. Key material and vectors are deterministic pseudo-random bytes.
//
// PackFaults bends the layout on purpose, for tests of readers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hqz::stagepack {

struct PackRecord
{
    std::string name; // at most 4 bytes, NUL-padded in the catalogue
    uint32_t kind = 1;
    uint32_t positionIndex = 0;
    uint32_t angle = 0;
    float source[3] = {0, 0, 0};
    float mic[3] = {0, 0, 0};
    float gain = 1;
    std::vector<uint8_t> flac; // the stream, starting with "fLaC"
};

struct PackFaults
{
    bool wrongMagic = false;
    std::optional<uint32_t> catalogueLength; // stored in the header instead of the real length
    std::optional<uint32_t> entryCount;      // stored as the catalogue's count instead of the real count
    std::optional<uint64_t> blobOffset;      // stored as every entry's offset
    std::optional<uint64_t> blobSize;        // stored as every entry's size
    std::optional<size_t> truncateTo;        // the pack is cut to this many bytes
};

// 24-bit mono FLAC at `sampleRate`, block size 4096, STREAMINFO complete (sample count, MD5). Samples are
// clipped to [-1, 1). Throws std::runtime_error when the encoder fails.
std::vector<uint8_t> encodeFlac24(const std::vector<float>& samples, unsigned sampleRate);

std::vector<uint8_t> writePack(const std::vector<PackRecord>& records, uint64_t seed, const PackFaults& faults = {});

// Size of the catalogue of `count` entries with its padding.
uint32_t catalogueLength(size_t count);

} // namespace hqz::stagepack
