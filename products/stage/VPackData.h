#pragma once
// Reader of the impulse-response pack: a header ("VPAD", catalogue length, key material, header vector),
// a catalogue of microphone impulses, and one FLAC stream per impulse.
//
// Ownership: the pack bytes are not owned; they must outlive the object (the embedded pack lives as long
// as the program). The catalogue and key material are copied at construction.
//
// Threads: construction on one thread; afterwards the object is shared read-only (as a shared pointer to
// const) between the control thread, the view models and the chain-build threads. loadImpulse and the
// onset calls may run on several threads at once: only the onset cache changes, under its own
// reader-writer lock. Never called on the audio thread (loading allocates and decodes).

#include "products/stage/ImpulsePack.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace hqz::stage::data {

class VPackData
{
public:
    // Reads the header and the catalogue and checks the microphone names. Throws std::runtime_error with
    // a message naming the first fault; nothing is kept on failure.
    VPackData(const uint8_t* data, size_t size);

    VPackData(const VPackData&) = delete;
    VPackData& operator=(const VPackData&) = delete;

    // For each microphone name in channelNames() order, the first kind-1 entry with that name, position
    // and angle; names without such an entry are skipped.
    std::vector<const ImpulsePack::Entry*> findImpulses(int positionIndex, int angle) const;

    // Decodes the entry's FLAC stream to a mono impulse at the stream's rate, starting at `cut` (samples)
    // when given, else at the onset; the first 0.2 ms are zeroed and the entry's gain applied.
    // Empty when the blob lies outside the pack or the stream holds no samples. Throws std::runtime_error
    // when the stream cannot be decoded completely. `entry` must be one of entries().
    std::optional<std::vector<float>> loadImpulse(const ImpulsePack::Entry& entry,
                                                  std::optional<int64_t> cut = std::nullopt) const;

    // The entry's onset (index of the first sample whose magnitude exceeds 0.01), computed from `samples`
    // on the first request and cached for the life of the object.
    size_t getOnset(const ImpulsePack::Entry& entry, const std::vector<float>& samples) const;
    // The cached onset of the entry, 0 when none is cached yet. Never computes.
    size_t cachedOnset(const ImpulsePack::Entry& entry) const;

    const std::set<int>& positionIndices() const { return positionIndices_; }
    const std::set<int>& angles() const { return angles_; }
    const std::vector<std::string>& channelNames() const { return channelNames_; }
    const std::vector<ImpulsePack::Entry>& entries() const { return entries_; }
    const std::vector<uint8_t>& keyMaterial() const { return keyMaterial_; }
    size_t size() const { return size_; }
    const uint8_t* data() const { return data_; }

    static constexpr float onsetThreshold = 0.01f;

private:
    void readHeader(const uint8_t* data, size_t size);
    void checkChannels();

    mutable std::shared_mutex onsetLock_;
    mutable std::map<const ImpulsePack::Entry*, size_t> onsets_;
    std::vector<ImpulsePack::Entry> entries_;
    std::vector<uint8_t> keyMaterial_;
    size_t size_ = 0;
    const uint8_t* data_ = nullptr;
    std::set<int> positionIndices_;
    std::set<int> angles_;
    std::vector<std::string> channelNames_;
};

} // namespace hqz::stage::data
