#pragma once
// Microphone impulses already decoded and resampled, kept for the next chain builds of the process: a
// build that only changes gains, delays or filters finds its microphones here instead of decoding and
// resampling them again. Bounded in bytes; the impulses used longest ago leave first, their memory given
// to the FloatBufferPool.
//
// An impulse is known by its pack (the very object, not one at the same address later), its entry, its
// cut and its rate. Threads: any number of build threads at once (one lock, held for the bookkeeping
// only, never while an impulse is copied). Never used on the audio thread.

#include "products/stage/ImpulsePack.h"
#include "products/stage/VPackData.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace hqz::stage::audioprocessor {

class ImpulseCache {
public:
    static constexpr size_t kSharedBytes = size_t(32) << 20;

    struct Key {
        std::shared_ptr<const hqz::stage::data::VPackData> pack;
        const hqz::stage::data::ImpulsePack::Entry* entry = nullptr;
        std::optional<int64_t> cut;
        float rate = 0.0f;
    };

    explicit ImpulseCache(size_t maxBytes);
    ImpulseCache(const ImpulseCache&) = delete;
    ImpulseCache& operator=(const ImpulseCache&) = delete;

    // The cache every chain build of the process shares.
    static ImpulseCache& shared();

    // A copy of the kept impulse (in memory from the FloatBufferPool); nothing when none is kept.
    std::optional<std::vector<float>> find(const Key& key);
    // Keeps a copy of `impulse`, unless it alone is above the bound.
    void keep(const Key& key, const std::vector<float>& impulse);

    size_t keptBytes() const;
    size_t keptImpulses() const;
    void clear();

private:
    struct Kept {
        std::weak_ptr<const hqz::stage::data::VPackData> pack;
        const hqz::stage::data::ImpulsePack::Entry* entry = nullptr;
        std::optional<int64_t> cut;
        float rate = 0.0f;
        std::shared_ptr<std::vector<float>> impulse;
        uint64_t used = 0;
    };

    bool matches(const Kept& kept, const Key& key) const;
    void dropExpiredAndOldest(std::vector<std::shared_ptr<std::vector<float>>>& freed);
    static void release(std::vector<std::shared_ptr<std::vector<float>>>& freed);

    const size_t maxBytes;
    mutable std::mutex lock;
    std::vector<Kept> kept;
    size_t bytes = 0;
    uint64_t clock = 0;
};

} // namespace hqz::stage::audioprocessor
