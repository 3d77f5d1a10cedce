#include "dsp/FFT.h"

#include "common/utils/ProcessResources.h"

#include <fftw3.h>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace hqz::dsp {

namespace {

// FFTW's planner is not thread-safe; every plan of the process is made under this lock. Plans of one
// size are made once and shared: executing one plan on different arrays from several threads is safe.
// The plans and FFTW's own planner data are released with the process resources (module exit) once no
// FFT object is alive; the next FFT plans again. Static destruction (exit, unload) destroys the cache, and
// its plans, only when no FFT object is alive either: a host that calls exit() while it plays has audio
// and worker threads still executing them.
struct PlanCache {
    std::mutex lock;
    std::map<unsigned, std::pair<fftwf_plan, fftwf_plan>> plans;
    std::atomic<int> liveObjects{0}; // raised under the lock, lowered without it (destructors never lock)
    bool releaseRegistered = false;

    void release() {
        std::lock_guard<std::mutex> hold(lock);
        releaseRegistered = false;
        if (liveObjects > 0)
            return;
        destroyPlans();
        fftwf_cleanup();
    }

    bool inUse() const { return liveObjects.load() > 0; }
    ~PlanCache() { destroyPlans(); }

    void destroyPlans() {
        for (auto& entry : plans) {
            fftwf_destroy_plan(entry.second.first);
            fftwf_destroy_plan(entry.second.second);
        }
        plans.clear();
    }
};

PlanCache& planCache() {
    static KeptAtExit<PlanCache> cache;
    return *cache;
}

// Called with the cache's lock held, by an FFT being made.
std::pair<fftwf_plan, fftwf_plan> plansFor(PlanCache& cache, unsigned size) {
    if (!cache.releaseRegistered) {
        ProcessResources::add([&cache] { cache.release(); });
        cache.releaseRegistered = true;
    }
    auto found = cache.plans.find(size);
    if (found != cache.plans.end())
        return found->second;
    AlignedBuffer time(size);
    AlignedBuffer bins(2 * (size / 2 + 1));
    auto* complexBins = reinterpret_cast<fftwf_complex*>(bins.data());
    const int n = static_cast<int>(size);
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, time.data(), complexBins, FFTW_ESTIMATE);
    fftwf_plan inverse =
        fftwf_plan_dft_c2r_1d(n, complexBins, time.data(), FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    if (forward == nullptr || inverse == nullptr) {
        if (forward != nullptr)
            fftwf_destroy_plan(forward);
        if (inverse != nullptr)
            fftwf_destroy_plan(inverse);
        throw VConverror(-3);
    }
    cache.plans.emplace(size, std::make_pair(forward, inverse));
    return {forward, inverse};
}

} // namespace

FFT::FFT(unsigned size) : size_(size), scratch_(2 * (size / 2 + 1)) {
    if (size < 4 || (size & (size - 1)) != 0)
        throw VConverror(-2);
    PlanCache& cache = planCache();
    std::lock_guard<std::mutex> hold(cache.lock);
    auto plans = plansFor(cache, size);
    forwardPlan_ = plans.first;
    inversePlan_ = plans.second;
    ++cache.liveObjects;
}

FFT::~FFT() {
    planCache().liveObjects.fetch_sub(1);
}

void FFT::forward(const float* timeIn, float* re, float* im) {
    auto* bins = reinterpret_cast<fftwf_complex*>(scratch_.data());
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forwardPlan_), const_cast<float*>(timeIn), bins);
    const unsigned count = size_ / 2 + 1;
    for (unsigned k = 0; k < count; ++k) {
        re[k] = bins[k][0];
        im[k] = bins[k][1];
    }
}

void FFT::inverse(const float* re, const float* im, float* timeOut) {
    auto* bins = reinterpret_cast<fftwf_complex*>(scratch_.data());
    const unsigned count = size_ / 2 + 1;
    for (unsigned k = 0; k < count; ++k) {
        bins[k][0] = re[k];
        bins[k][1] = im[k];
    }
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inversePlan_), bins, timeOut);
}

} // namespace hqz::dsp
