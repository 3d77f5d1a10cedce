#pragma once

#include "dsp/GpuAudioEngineHost.h"
#include "dsp/IConvolver.h"
#include "dsp/ProcessExecutor.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace hqz::dsp {

// Convolver running on a graphics processor through the GPU audio engine: one processor of the "hqz"
// module in a processing graph, configured by messages and streamed through a ProcessExecutor. Its output
// runs one block (the init block size) late.
//
// Threads: construction, init, setImpulse and destruction run on a set-up thread; process and reset on
// the audio thread (never together with the set-up calls). process waits on the engine (see
// ProcessExecutor) but never allocates. The processor is made by init only: process before a successful
// init yields silence.
class GPUConvolver final : public IConvolver {
public:
    static constexpr uint32_t kProcessorTag = 0xBFA177E8u;
    static constexpr uint32_t kMessageTag = 0xBFA177E7u;
    static constexpr uint32_t kSetImpulseCommand = 1;
    static constexpr uint32_t kResetCommand = 2;
    static constexpr unsigned kMaxChannels = 64;

#pragma pack(push, 1)
    struct ProcessorParameters {
        uint32_t tag = kProcessorTag;
        uint32_t version = 1;
        uint32_t reserved = 0;
        uint32_t inputs = 1;
        uint32_t outputs = 1;
    };
    struct SetImpulseMessage {
        uint32_t tag = kMessageTag;
        uint32_t command = kSetImpulseCommand;
        int32_t length = 0;
        uint32_t pairs = 0;
        uint64_t table = 0; // float*** [input][output] -> length samples, in this process
    };
    struct ResetMessage {
        uint32_t tag = kMessageTag;
        uint32_t command = kResetCommand;
        int32_t input = -1;
        int32_t output = -1;
    };
#pragma pack(pop)
    static_assert(sizeof(ProcessorParameters) == 20 && sizeof(SetImpulseMessage) == 24 && sizeof(ResetMessage) == 16);

    // On the process-wide engine host (made on first use). Throws std::runtime_error on failure.
    GPUConvolver();
    // On a given host, which must outlive the convolver.
    explicit GPUConvolver(GpuAudioEngineHost& host);
    ~GPUConvolver() override;
    GPUConvolver(const GPUConvolver&) = delete;
    GPUConvolver& operator=(const GPUConvolver&) = delete;

    int init(unsigned numInputs, unsigned numOutputs, unsigned blockSize) override;
    // Copies the responses; the copy stays alive while the processor may still read it.
    int setImpulse(float*** impulse, int length) override;
    int reset(int input, int output) override;
    int process(float** inputs, float** outputs, unsigned numSamples) override;

private:
    // The responses as handed to the engine: samples of every pair, and the [input][output] tables.
    struct ImpulseCopy {
        std::vector<float> samples;
        std::vector<float*> pointers;
        std::vector<float**> rows;
    };

    void createProcessor();
    void releaseGraph();

    GpuAudioEngineHost& host_;
    GPUA::engine::v2::GraphLauncher* launcher_ = nullptr;
    GPUA::engine::v2::ProcessingGraph* graph_ = nullptr;
    GPUA::engine::v2::Module* module_ = nullptr;
    GPUA::engine::v2::Processor* processor_ = nullptr;
    ProcessorParameters processorParameters_{};
    std::mutex lock_;
    bool processorCreated_ = false;
    ProcessExecutorConfig executorConfig_{0.625, 0.7275, 32, 32, 4096, false};
    std::unique_ptr<ProcessExecutor<1>> executor_;
    unsigned numInputs_ = 0;
    unsigned numOutputs_ = 0;
    unsigned blockSize_ = 0;
    std::unique_ptr<ImpulseCopy> impulse_;
    std::array<const float*, kMaxChannels> inputChunk_{};
    std::array<float*, kMaxChannels> outputChunk_{};
};

} // namespace hqz::dsp
