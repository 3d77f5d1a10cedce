/*
 * Renders every placement into a pack record and then lays the records out as pack bytes. The
 * records vector is sized to match the placements before any work starts, so each worker writes
 * only the slot whose index it claims. Work is shared by the caller and up to fifteen extra
 * threads. The first failure is rethrown once all threads have joined, and the layout step runs
 * only after success.
 */
#include "tools/stagepack/StagePackBuilder.h"

#include "tools/stagepack/StageSynthesiser.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

namespace hqz::stagepack {

StagePackOptions StagePackOptions::small()
{
    StagePackOptions o;
    o.pairs = {{53, 0}, {16, 300}};
    o.length = 8192;
    return o;
}

StagePack buildStagePack(const StagePackOptions& options, const PackFaults& faults)
{
    StagePack pack;
    StageGeometry geometry;
    pack.placements = geometry.impulses(options.pairs, options.kinds);
    pack.records.resize(pack.placements.size());

    const StageSynthesiser synthesiser(geometry);
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&] {
        try {
            // Each thread claims the next index from the shared counter. The post-increment hands
            // out each index once, and a value at or past the size ends the loop.
            for (size_t i = next++; i < pack.placements.size(); i = next++) {
                const ImpulsePlacement& placement = pack.placements[i];
                RenderedImpulse impulse = synthesiser.render(placement, options.length);
                float peak = 0;
                for (float s : impulse.samples)
                    peak = std::max(peak, std::abs(s));
                // Normalises the impulse to impulsePeak and keeps the removed level as gain. A
                // hall peak of 0.05 gives scale 0.708 / 0.05 ≈ 14.2 and gain 0.05 × 0.2 / 0.708 ≈
                // 0.0141. A silent render gets scale 0 and gain 0.
                const float scale = peak > 0 ? impulsePeak / peak : 0.0f;
                for (float& s : impulse.samples)
                    s *= scale;

                PackRecord& r = pack.records[i];
                r.name = microphoneNames[static_cast<size_t>(placement.microphone)];
                r.kind = static_cast<uint32_t>(placement.kind);
                r.positionIndex = static_cast<uint32_t>(placement.positionIndex);
                r.angle = static_cast<uint32_t>(placement.angle);
                r.source[0] = placement.source.x, r.source[1] = placement.source.y, r.source[2] = placement.source.z;
                r.mic[0] = placement.mic.x, r.mic[1] = placement.mic.y, r.mic[2] = placement.mic.z;
                r.gain = peak * gainPerHallPeak / impulsePeak;
                r.flac = encodeFlac24(impulse.samples, sampleRate);
            }
        } catch (...) {
            std::lock_guard lock(failureLock);
            if (!failure)
                failure = std::current_exception();
            // Pushing the counter to the end stops the other workers once their current impulse is
            // done.
            next = pack.placements.size();
        }
    };
    std::vector<std::thread> workers;
    const unsigned count = std::clamp(options.threads, 1u, 16u);
    for (unsigned t = 1; t < count; ++t)
        workers.emplace_back(work);
    work();
    for (auto& w : workers)
        w.join();
    if (failure)
        std::rethrow_exception(failure);

    pack.bytes = writePack(pack.records, options.seed, faults);
    return pack;
}

} // namespace hqz::stagepack
