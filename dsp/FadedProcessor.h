#pragma once
// hqz::dsp::FadedProcessor<Data, Processor>: turns each piece of Data into a Processor on a build pool and
// switches the audio path from the chain that is heard to the newest finished one: the current chain's
// output fades out over `fadeLength` samples, then the new chain starts from silence with its input fading
// in over the same length. The first chain is heard at once.
//
// Ownership: a chain belongs to exactly one of `current`, `next`, a queued build, a disposal task, a
// deleter job or the retry ring of chains the deleter could not take; it is deleted exactly once.
//
// Threads:
// - control thread (one at a time, never overlapping): construction, setNewData, waitForLatestBuild,
//   destruction. setNewData cancels builds still queued (their chains are deleted by background
//   disposal tasks) and queues a new one; it never waits for a build.
// - audio thread: process, switchImmediately, currentIsSuperseded. These never allocate, free, lock,
//   wait or throw: finished builds are taken only when ready, spent build results are handed back to the
//   control thread through a fixed ring, and retired chains go to the deleter pool (kept in a fixed retry
//   ring while its queue is full).
// - build pool: runs the builder; a builder that throws counts as a failed build (null chain).
// - deleter pool: deletes retired chains.
//
// Builds are numbered. A build older than the newest submitted one is never taken: it is cancelled and
// disposed of, so the last data always wins, even for a build the audio thread held while setNewData
// drained the queue.

#include "common/utils/BoundedMpmcQueue.h"
#include "common/utils/RealtimeThreadPool.h"
#include "common/utils/ThreadPool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace hqz::dsp {

template <typename Data, typename Processor>
class FadedProcessor {
public:
    using Builder = std::function<Processor*(const Data&, const std::atomic<bool>& cancelled)>;
    using ProcessFunction = std::function<int(Processor&, float** inputs, float** outputs, int n)>;
    using BuildPool = hqz::ThreadPool<Processor*>;

    static constexpr int kMaxChannels = 16;
    static constexpr std::size_t kQueueCapacity = 1024;
    static constexpr std::size_t kRetryCapacity = 64;

    // Builds chains and disposes of the ones nobody will hear.
    class ProcessorFeeder {
    public:
        struct Taken {
            Processor* processor = nullptr; // null: the build failed or was cancelled
            bool resultTaken = false;       // a build's result was consumed
            uint64_t generation = 0;
        };

        ProcessorFeeder(Builder builder, BuildPool& pool)
            : builder(std::make_shared<const Builder>(std::move(builder))), threadPool(pool) {}

        ProcessorFeeder(const ProcessorFeeder&) = delete;
        ProcessorFeeder& operator=(const ProcessorFeeder&) = delete;

        // Control thread. Cancels every queued build, waits for each and deletes what it still produced.
        ~ProcessorFeeder()
        {
            reclaimSpent(false);
            Entry entry;
            while (pending.tryDequeue(entry)) {
                entry.cancelled->store(true);
                deleteResult(entry);
            }
            for (auto& disposal : disposals)
                if (disposal.valid())
                    disposal.wait();
        }

        // Control thread: cancels the queued builds and queues one for `data`.
        void setNewData(Data data)
        {
            reapDisposals();
            reclaimSpent(true);
            Entry entry;
            while (pending.tryDequeue(entry)) {
                entry.cancelled->store(true);
                disposals.push_back(enqueueDestroyObsolete(std::move(entry)));
            }
            const uint64_t generation = submitted.load(std::memory_order_relaxed) + 1;
            auto task = [b = builder, d = std::move(data), box = errors](const std::atomic<bool>& cancelled) -> Processor* {
                try {
                    return (*b)(d, cancelled);
                } catch (const std::exception& e) {
                    box->note(e.what());
                } catch (...) {
                    box->note("Unknown build error");
                }
                return nullptr;
            };
            typename BuildPool::Future future = threadPool.enqueue(std::move(task));
            // Newer data supersedes everything queued before, even a build the pool refused.
            submitted.store(generation, std::memory_order_release);
            if (!future.future.valid())
                return; // a stopped pool: nothing will ever be built
            Entry fresh{future.future.share(), std::move(future.cancelled), generation};
            latest = fresh.result;
            if (!pending.tryEnqueue(std::move(fresh))) {
                // Unreachable while the queue is drained above; never lose the build's chain.
                fresh.cancelled->store(true);
                disposals.push_back(enqueueDestroyObsolete(std::move(fresh)));
            }
        }

        // Audio thread. The result of the oldest queued build when it is finished and current; a finished
        // build that is not the newest is handed back for disposal. Never waits.
        Taken tryGet()
        {
            Taken taken;
            Entry entry;
            for (std::size_t visits = 0; visits < kQueueCapacity && pending.tryDequeue(entry); ++visits) {
                if (entry.generation < submitted.load(std::memory_order_acquire)) {
                    entry.cancelled->store(true);
                    retire(std::move(entry), true);
                    continue;
                }
                if (entry.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                    if (!pending.tryEnqueue(std::move(entry)))
                        retire(std::move(entry), true);
                    break;
                }
                try {
                    taken.processor = entry.result.get();
                } catch (...) {
                    taken.processor = nullptr; // a refused or broken task: nothing to take
                }
                taken.resultTaken = true;
                taken.generation = entry.generation;
                retire(std::move(entry), false);
                break;
            }
            return taken;
        }

        // Any thread: number of the newest data submitted (0: none yet).
        uint64_t latestGeneration() const { return submitted.load(std::memory_order_acquire); }
        // Any thread: builds queued and not yet taken (approximate while other threads work).
        bool hasPending() const { return pending.enqueuedCount() != pending.dequeuedCount(); }

        // Control thread: waits until the newest submitted build has finished; false when there is none.
        bool waitForLatestBuild()
        {
            if (!latest.valid())
                return false;
            latest.wait();
            return true;
        }

        // Control thread: the message of the last build that threw, empty when none did.
        std::string lastBuildError() const { return errors->last(); }

        // Control thread: a background task that waits for the build and deletes its chain, if any.
        std::future<void> enqueueDestroyObsolete(typename BuildPool::Future future)
        {
            return enqueueDestroyObsolete(Entry{future.future.share(), std::move(future.cancelled), 0});
        }

    private:
        struct Entry {
            std::shared_future<Processor*> result;
            typename BuildPool::CancelFlag cancelled;
            uint64_t generation = 0;
        };
        // Shared with the build tasks, which may outlive a feeder only in their last instructions.
        struct ErrorBox {
            void note(const char* text)
            {
                std::lock_guard hold(lock);
                message = text;
            }
            std::string last() const
            {
                std::lock_guard hold(lock);
                return message;
            }
            mutable std::mutex lock;
            std::string message;
        };
        struct Spent {
            Entry entry;
            bool needsDisposal = false; // the result was not taken: the chain, if any, must be deleted
        };

        static void deleteResult(const Entry& entry)
        {
            if (!entry.result.valid())
                return;
            try {
                delete entry.result.get();
            } catch (...) {
                // "Task was cancelled", a broken promise: there is no chain.
            }
        }

        std::future<void> enqueueDestroyObsolete(Entry entry)
        {
            if (!entry.result.valid())
                return {};
            try {
                return std::async(std::launch::async, [e = std::move(entry)] { deleteResult(e); });
            } catch (...) {
                deleteResult(entry); // no thread for the task: wait here instead
                return {};
            }
        }

        void reapDisposals()
        {
            std::erase_if(disposals, [](std::future<void>& f) {
                return !f.valid() || f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            });
        }

        // Audio thread: hands a spent entry to the control thread, which releases it.
        void retire(Entry&& entry, bool needsDisposal)
        {
            // The ring has room for every build that can be queued at once, so this cannot fail; the
            // entry would only be released here (and a chain it still owns lost) if it did.
            Spent s{std::move(entry), needsDisposal};
            spent.tryEnqueue(std::move(s));
        }

        // Control thread: releases spent entries; those still owning a chain are disposed of, in the
        // background when `async`.
        void reclaimSpent(bool async)
        {
            Spent s;
            while (spent.tryDequeue(s)) {
                if (!s.needsDisposal)
                    continue;
                if (async)
                    disposals.push_back(enqueueDestroyObsolete(std::move(s.entry)));
                else
                    deleteResult(s.entry);
            }
        }

        std::shared_ptr<const Builder> builder;
        BuildPool& threadPool;
        // Disposal tasks still running. Finished ones are dropped by the next setNewData, so that it
        // never waits for a cancelled build to end; destruction waits for all.
        std::vector<std::future<void>> disposals;
        BoundedMpmcQueue<Entry> pending{kQueueCapacity};
        BoundedMpmcQueue<Spent> spent{kQueueCapacity};
        std::atomic<uint64_t> submitted{0};
        std::shared_future<Processor*> latest; // control thread only
        std::shared_ptr<ErrorBox> errors = std::make_shared<ErrorBox>();
    };

    // Control thread. Channel counts are limited to kMaxChannels (larger counts are clamped) and
    // maxBlockSize to at least 1; longer blocks given to process are split.
    FadedProcessor(int fadeLength, int numOutputs, int numInputs, int maxBlockSize, Builder builder,
                   ProcessFunction processFunction, BuildPool& threadPool, hqz::RealtimeThreadPool& deleterPool)
        : fadeLength(std::max(0, fadeLength)),
          numInputs(std::clamp(numInputs, 0, kMaxChannels)),
          numOutputs(std::clamp(numOutputs, 0, kMaxChannels)),
          maxBlockSize(std::max(1, maxBlockSize)),
          processFunction(std::move(processFunction)),
          deleterPool(deleterPool),
          feeder(std::move(builder), threadPool)
    {
        fadeBuffers.assign(static_cast<std::size_t>(this->numInputs),
                           std::vector<float>(static_cast<std::size_t>(this->maxBlockSize), 0.0f));
        for (int i = 0; i < this->numInputs; ++i)
            fadeBufferPointers[i] = fadeBuffers[i].data();
    }

    FadedProcessor(const FadedProcessor&) = delete;
    FadedProcessor& operator=(const FadedProcessor&) = delete;

    // Control thread: deletes the chains, then the feeder disposes of the queued builds.
    ~FadedProcessor()
    {
        delete current;
        delete next;
        Processor* chain = nullptr;
        while (undeleted.tryDequeue(chain))
            delete chain;
    }

    // Control thread.
    void setNewData(Data data)
    {
        deleteUndeleted();
        feeder.setNewData(std::move(data));
    }

    // Control thread: waits until the newest submitted build has finished (its chain is taken by the
    // next process call). False when nothing was ever submitted.
    bool waitForLatestBuild() { return feeder.waitForLatestBuild(); }

    // Audio thread: one host block of any length; outputs are written, never added to.
    void process(float** outputs, float** inputs, int n)
    {
        if (n <= 0)
            return;
        postUndeleted();
        takeFinishedChain();
        if (n <= maxBlockSize) {
            processBlock(outputs, inputs, n);
            return;
        }
        std::array<float*, kMaxChannels> in{};
        std::array<float*, kMaxChannels> out{};
        for (int done = 0; done < n; done += maxBlockSize) {
            for (int i = 0; i < numInputs; ++i)
                in[i] = inputs[i] + done;
            for (int o = 0; o < numOutputs; ++o)
                out[o] = outputs[o] + done;
            processBlock(out.data(), in.data(), std::min(maxBlockSize, n - done));
        }
    }

    // Audio thread: a waiting chain becomes current at once, without a fade; when a build is queued,
    // its chain will do so as soon as it is finished. Never waits for the build.
    void switchImmediately()
    {
        if (next != nullptr) {
            retireChain(current);
            current = next;
            currentGeneration = nextGeneration;
            next = nullptr;
            fadeOutRemaining = 0;
            fadeInRemaining = 0;
        }
        immediatePending = feeder.hasPending();
    }

    // Audio thread, when the output has been silent for a while (the current chain's tail has died away):
    // a finished chain, waiting for a fade or not yet taken, becomes current at once. A build still under
    // way is faded in as usual when it finishes.
    void switchAfterSilence()
    {
        const bool wasImmediate = immediatePending;
        immediatePending = true;
        takeFinishedChain();
        if (immediatePending)
            immediatePending = wasImmediate; // nothing was taken
        if (next != nullptr) {
            retireChain(current);
            current = next;
            currentGeneration = nextGeneration;
            next = nullptr;
            fadeOutRemaining = 0;
            fadeInRemaining = 0;
        }
    }

    // Audio thread: true when newer data than the current chain's was submitted.
    bool currentIsSuperseded() const { return current != nullptr && currentGeneration < feeder.latestGeneration(); }

    // Audio thread (and tests).
    Processor* currentProcessor() const { return current; }
    Processor* waitingProcessor() const { return next; }
    int fadeOutSamplesLeft() const { return fadeOutRemaining; }
    int fadeInSamplesLeft() const { return fadeInRemaining; }
    // Any thread: chains the deleter could not take at once (retried every block).
    uint64_t deferredDeletions() const { return deferred.load(std::memory_order_relaxed); }

    ProcessorFeeder& getFeeder() { return feeder; }
    int getFadeLength() const { return fadeLength; }
    int getMaxBlockSize() const { return maxBlockSize; }

private:
    void takeFinishedChain()
    {
        const typename ProcessorFeeder::Taken taken = feeder.tryGet();
        if (!taken.resultTaken)
            return;
        const bool immediate = immediatePending || fadeLength == 0;
        immediatePending = false;
        if (taken.processor == nullptr)
            return; // a failed build: the current chain keeps playing
        if (current == nullptr || immediate) {
            retireChain(next);
            retireChain(current);
            next = nullptr;
            current = taken.processor;
            currentGeneration = taken.generation;
            fadeOutRemaining = 0;
            fadeInRemaining = 0;
            return;
        }
        retireChain(next);
        next = taken.processor;
        nextGeneration = taken.generation;
        fadeOutRemaining = fadeLength; // a fade-out under way starts again from full gain
    }

    // n <= maxBlockSize.
    void processBlock(float** outputs, float** inputs, int n)
    {
        float** in = inputs;
        if (fadeInRemaining > 0) {
            copyAndFadeIn(inputs, n);
            in = fadeBufferPointers.data();
        }
        if (current != nullptr)
            processFunction(*current, in, outputs, n);
        else
            for (int o = 0; o < numOutputs; ++o)
                std::memset(outputs[o], 0, sizeof(float) * static_cast<std::size_t>(n));
        if (next == nullptr)
            return;

        const int m = std::min(fadeOutRemaining, n);
        const float length = static_cast<float>(fadeLength);
        for (int o = 0; o < numOutputs; ++o)
            for (int k = 0; k < m; ++k)
                outputs[o][k] *= static_cast<float>(fadeOutRemaining - k) / length;
        fadeOutRemaining -= m;
        if (fadeOutRemaining > 0)
            return;

        retireChain(current);
        current = next;
        currentGeneration = nextGeneration;
        next = nullptr;
        fadeInRemaining = fadeLength;
        if (m == n)
            return;
        for (int i = 0; i < numInputs; ++i)
            inputViews[i] = inputs[i] + m;
        for (int o = 0; o < numOutputs; ++o)
            outputViews[o] = outputs[o] + m;
        copyAndFadeIn(inputViews.data(), n - m);
        processFunction(*current, fadeBufferPointers.data(), outputViews.data(), n - m);
    }

    void copyAndFadeIn(float** inputs, int n)
    {
        const int m = std::min(n, fadeInRemaining);
        const float length = static_cast<float>(fadeLength);
        for (int i = 0; i < numInputs; ++i) {
            float* buffer = fadeBuffers[i].data();
            std::memcpy(buffer, inputs[i], sizeof(float) * static_cast<std::size_t>(n));
            for (int k = 0; k < m; ++k)
                buffer[k] *= 1.0f - static_cast<float>(fadeInRemaining - k) / length;
        }
        fadeInRemaining -= m;
    }

    // Audio thread: hands a chain to the deleter; keeps it for a later try while the deleter is full.
    void retireChain(Processor* chain)
    {
        if (chain == nullptr)
            return;
        if (deleterPool.enqueue([chain] { delete chain; }))
            return;
        deferred.fetch_add(1, std::memory_order_relaxed);
        if (!undeleted.tryEnqueue(chain))
            delete chain; // the retry ring is full as well: better late audio than a lost chain
    }

    // Audio thread: another try for chains the deleter could not take.
    void postUndeleted()
    {
        Processor* chain = nullptr;
        while (undeleted.tryDequeue(chain)) {
            if (!deleterPool.enqueue([chain] { delete chain; })) {
                if (!undeleted.tryEnqueue(chain))
                    delete chain;
                return;
            }
        }
    }

    // Control thread: deletes chains still waiting for the deleter.
    void deleteUndeleted()
    {
        Processor* chain = nullptr;
        while (undeleted.tryDequeue(chain))
            delete chain;
    }

    const int fadeLength;
    const int numInputs;
    const int numOutputs;
    const int maxBlockSize;
    int fadeOutRemaining = 0;
    int fadeInRemaining = 0;
    Processor* current = nullptr;
    Processor* next = nullptr;
    uint64_t currentGeneration = 0;
    uint64_t nextGeneration = 0;
    bool immediatePending = false;
    ProcessFunction processFunction;
    std::array<float*, kMaxChannels> inputViews{};
    std::array<float*, kMaxChannels> outputViews{};
    std::vector<std::vector<float>> fadeBuffers;
    std::array<float*, kMaxChannels> fadeBufferPointers{};
    hqz::RealtimeThreadPool& deleterPool;
    BoundedMpmcQueue<Processor*> undeleted{kRetryCapacity};
    std::atomic<uint64_t> deferred{0};
    ProcessorFeeder feeder;
};

} // namespace hqz::dsp
