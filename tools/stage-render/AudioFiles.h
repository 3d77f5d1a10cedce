#pragma once
// stage-render's audio files: reading an input whole, within a bound and only as far as the file really
// holds audio, and writing a render into an OutputFile.

#include "tools/stage-render/OutputFile.h"

#include <cstddef>
#include <string>
#include <vector>

namespace hqz::tools {

struct Audio {
    double sampleRate = 48000.0;
    int channels = 2;
    std::vector<float> frames; // interleaved
    std::size_t frameCount() const { return frames.size() / static_cast<std::size_t>(channels); }
};

// The rates --rate accepts, and input files must have: whole numbers of hertz (a file's header holds no
// fraction) from 8000 to 384000, what the plug-in is made for.
bool acceptedRate(double rate);

// The longest input read, in frames.
inline constexpr std::size_t kMaxInputFrames = std::size_t{1} << 28;

struct InputAudio {
    Audio audio;
    // Samples that were NaN or infinite in the file; they are read as 0.
    std::size_t notFinite = 0;
};

// Reads a mono or stereo file at an accepted rate. The memory it takes follows the frames the file
// really holds, whatever its header claims. Throws FileError when the file cannot be opened or decoded, ends
// before the length its header gives, has another channel count or rate, or is longer than kMaxInputFrames.
InputAudio readAudio(const std::string& path);

// 24-bit WAV, or FLAC or AIFF when the path's extension says so.
int outputFormatFor(const std::string& path);

// Writes audio (samples beyond full scale are clipped) into file, in the format outputFormatFor gives its
// path, and finishes the file; an empty render still gets a header that readers accept. Throws FileError
// with the system's reason.
void writeAudio(OutputFile& file, const Audio& audio);

} // namespace hqz::tools
