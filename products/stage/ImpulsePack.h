#pragma once
// Catalogue entry of the impulse-response pack, exactly as stored: 60 bytes, little-endian, no alignment.

#include <cstdint>

namespace hqz::stage::data::ImpulsePack {

#pragma pack(push, 1)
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
#pragma pack(pop)

static_assert(sizeof(Entry) == 60, "a catalogue entry is 60 bytes");

} // namespace hqz::stage::data::ImpulsePack
