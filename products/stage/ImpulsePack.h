#pragma once
// Catalogue entry of the impulse-response pack. Stored as 60 little-endian bytes without alignment (fields
// in the order below); held in memory as a naturally aligned struct, so members can be used freely.

#include <cstddef>
#include <cstdint>

namespace hqz::stage::data::ImpulsePack {

struct Entry
{
    char name[4];           // microphone name, ASCII, NUL-padded ("L", "C", ... "MLR")
    uint32_t kind;          // microphone set, 1 or 2
    uint32_t positionIndex; // stage position number
    uint32_t angle;         // source angle in degrees
    float sourceX, sourceY, sourceZ;
    float micX, micY, micZ;
    float gain;             // linear gain applied to the decoded impulse
    uint64_t offset;        // blob offset from the start of the pack
    uint64_t size;          // length of the FLAC stream inside the blob
};

// Bytes of one entry in the catalogue.
inline constexpr size_t storedEntrySize = 60;

} // namespace hqz::stage::data::ImpulsePack
