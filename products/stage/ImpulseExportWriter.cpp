/*
 * Builds WAV files byte by byte, with all header fields little-endian. writeImpulseFiles takes
 * each catalogue entry and turns an optional cut-off in seconds into a sample count at 44.1 kHz.
 * It loads the impulse from the pack and writes the bytes from monoFloatWav to a file named after
 * the position, angle and microphone.
 */
#include "products/stage/ImpulseExportWriter.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace hqz::stage {

namespace {

constexpr int kPackRate = 44100;

// Low byte first: 16 gives the bytes 10 00 00 00.
void put32(std::vector<char>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put16(std::vector<char>& out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

void putTag(std::vector<char>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

std::string microphoneName(const data::ImpulsePack::Entry& entry)
{
    return std::string(entry.name, strnlen(entry.name, sizeof(entry.name)));
}

} // namespace

std::vector<char> monoFloatWav(const std::vector<float>& samples, int sampleRate)
{
    // The header is 44 bytes. For 1000 samples: data 4000 bytes, RIFF size 4036, byte rate 44100 ×
    // 4 = 176400, block align 4.
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * sizeof(float));
    std::vector<char> out;
    out.reserve(44 + dataBytes);
    putTag(out, "RIFF");
    put32(out, 36 + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 3); // IEEE float
    put16(out, 1);
    put32(out, static_cast<std::uint32_t>(sampleRate));
    put32(out, static_cast<std::uint32_t>(sampleRate) * 4);
    put16(out, 4);
    put16(out, 32);
    putTag(out, "data");
    put32(out, dataBytes);
    for (float sample : samples) {
        std::uint32_t bits;
        std::memcpy(&bits, &sample, sizeof bits);
        put32(out, bits);
    }
    return out;
}

void writeImpulseFiles(const std::string& folder, const std::vector<const data::ImpulsePack::Entry*>& impulses,
                       const std::array<std::optional<float>, 9>& cutOffOverrides, const data::VPackData& pack)
{
    for (size_t m = 0; m < impulses.size(); ++m) {
        const data::ImpulsePack::Entry& entry = *impulses[m];
        std::optional<int64_t> cut;
        // Only a finite, non-negative override is used. For example, 0.5 s gives llround(22050.0),
        // which is 22050 samples. Entries past the ninth get no override.
        if (m < cutOffOverrides.size() && cutOffOverrides[m] && std::isfinite(*cutOffOverrides[m]) &&
            *cutOffOverrides[m] >= 0.0f)
            cut = static_cast<int64_t>(std::llround(static_cast<double>(*cutOffOverrides[m]) * kPackRate));
        const auto samples = pack.loadImpulse(entry, cut);
        const std::string path = folder + "/impulse_" + std::to_string(entry.positionIndex) + "_" +
                                 std::to_string(entry.angle) + "_" + microphoneName(entry) + ".wav";
        // When an impulse fails to load, a WAV with no samples is still written under its name.
        const auto bytes = monoFloatWav(samples.value_or(std::vector<float>{}), kPackRate);
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Checked only after the write, so a failed open and a failed write both end in the same
        // exception.
        if (!file)
            throw std::runtime_error("Cannot write impulse file " + path);
    }
}

} // namespace hqz::stage
