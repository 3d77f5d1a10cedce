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

// A sample's place in a file: its frame from 0, its channel from 0.
struct SampleSpot {
    std::size_t frame = 0;
    int channel = 0;
};

// "frame 4800 (0.100 s) of channel 1", channels counted from 1 as a user counts them.
std::string describeSpot(SampleSpot spot, double sampleRate);

// Samples of one kind in a file: how many, and where the first lies.
struct SampleCount {
    std::size_t count = 0;
    SampleSpot first;
    void add(SampleSpot spot);
};

// Input samples beyond this magnitude (60 dB over full scale) are counted as loud: no recording reaches
// it, so they come from a damaged float file or samples stored at the wrong scale. One such sample keeps
// the render's output beyond full scale, where the written file clips, for as long as its reverb rings;
// far louder ones (near the largest float) overflow the plug-in's processing, which restarts from silence.
inline constexpr float kLoudInput = 1000.0f;

struct InputAudio {
    Audio audio;
    // Samples that were NaN or infinite in the file; they are read as 0.
    SampleCount notFinite;
    // Finite samples beyond kLoudInput; they are read as they are.
    SampleCount loud;
};

// Reads a mono or stereo file at an accepted rate. The memory it takes follows the frames the file
// really holds, whatever its header claims. Throws FileError when the file cannot be opened or decoded, ends
// before the length its header gives (the library's count, or the header's own where the library counts
// only what the file holds: WAV, RF64, Wave64, AIFF, AU and CAF files), or an Ogg stream before its last
// page, has another channel count or rate, or is longer than kMaxInputFrames.
InputAudio readAudio(const std::string& path);

// 24-bit WAV, or FLAC or AIFF when the path's extension says so.
int outputFormatFor(const std::string& path);

// Writes audio (samples beyond full scale are clipped) into file, in the format outputFormatFor gives its
// path, and finishes the file; an empty render still gets a header that readers accept. Throws FileError
// with the system's reason.
void writeAudio(OutputFile& file, const Audio& audio);

} // namespace hqz::tools
