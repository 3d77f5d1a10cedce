/*
 * Builds a convolver on the GPU audio engine and runs audio through it. The constructor takes the
 * host's engine and device index, creates a graph launcher and a processing graph, and finds the
 * module whose id is "hqz". init then creates one processor and a ProcessExecutor over it.
 * setImpulse and reset configure that processor by sending packed messages, and process cuts each
 * call into blocks that pass through the executor. Teardown runs in reverse order: executor, then
 * processor (under lock_), then graph and launcher through releaseGraph.
 */
#include "dsp/GPUConvolver.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace hqz::dsp {

using namespace GPUA::engine::v2;

GPUConvolver::GPUConvolver() : GPUConvolver(GpuAudioEngineHost::instance()) {}

GPUConvolver::GPUConvolver(GpuAudioEngineHost& host) : host_(host) {
    GpuAudio* engine = host_.engine();
    if (engine == nullptr)
        throw std::runtime_error("No supported device found");
    const DeviceList& devices = engine->GetDeviceList();
    if (host_.deviceIndex() >= devices.GetDeviceCount())
        throw std::runtime_error("No supported device found");
    const DeviceInfo* device = nullptr;
    if (devices.GetDeviceInfo(host_.deviceIndex(), device) != ErrorCode::eSuccess || device == nullptr)
        throw std::runtime_error("Failed to get device info");
    if (engine->CreateGraphLauncher(*device, launcher_) != ErrorCode::eSuccess || launcher_ == nullptr) {
        launcher_ = nullptr;
        throw std::runtime_error("Failed to create launcher");
    }
    if (launcher_->CreateProcessingGraph(graph_) != ErrorCode::eSuccess || graph_ == nullptr) {
        graph_ = nullptr;
        // With graph_ already null, releaseGraph only deletes the launcher made just above.
        releaseGraph();
        throw std::runtime_error("Failed to create processing graph");
    }
    ModuleProvider& modules = launcher_->GetModuleProvider();
    const uint32_t count = modules.GetModulesCount();
    // The first module whose id equals "hqz" is taken and construction ends there. Modules with no
    // readable info are skipped.
    for (uint32_t index = 0; index < count; ++index) {
        ModuleInfo info{};
        if (modules.GetModuleInfo(index, info) != ErrorCode::eSuccess || info.id == nullptr)
            continue;
        if (std::wcscmp(info.id, L"hqz") != 0)
            continue;
        if (modules.GetModule(info, module_) != ErrorCode::eSuccess || module_ == nullptr) {
            module_ = nullptr;
            releaseGraph();
            throw std::runtime_error("Failed to load hqz processor module");
        }
        return;
    }
    // The loop ended without any module id matching "hqz".
    releaseGraph();
    throw std::runtime_error("Failed to find hqz processor module");
}

GPUConvolver::~GPUConvolver() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (processorCreated_) {
            // The executor goes first because its destructor waits for launched buffers and
            // in-flight launches that still use the processor.
            executor_.reset();
            module_->DeleteProcessor(processor_);
            processor_ = nullptr;
            processorCreated_ = false;
        }
    }
    // Graph and launcher are released only after the processor, since the processor was created
    // inside that graph.
    releaseGraph();
}

void GPUConvolver::releaseGraph() {
    // The graph must be deleted through the launcher that made it, so it is released before the
    // launcher.
    if (graph_ != nullptr)
        launcher_->DeleteProcessingGraph(graph_);
    graph_ = nullptr;
    if (launcher_ != nullptr)
        host_.engine()->DeleteGraphLauncher(launcher_);
    launcher_ = nullptr;
}

int GPUConvolver::init(unsigned numInputs, unsigned numOutputs, unsigned blockSize) {
    if (numInputs < 1 || numInputs > kMaxChannels || numOutputs < 1 || numOutputs > kMaxChannels || blockSize < 1)
        return 2;
    numInputs_ = numInputs;
    numOutputs_ = numOutputs;
    blockSize_ = blockSize;
    // blockSize becomes the executor's maxFrames, which sets both the staging size and the
    // latency. For example, blockSize 512 makes the output run 512 frames late.
    executorConfig_ = ProcessExecutorConfig{0.625, 0.7275, numInputs, numOutputs, blockSize, false};
    processorParameters_.inputs = numInputs;
    processorParameters_.outputs = numOutputs;
    try {
        createProcessor();
    } catch (...) {
        return 2;
    }
    return 0;
}

void GPUConvolver::createProcessor() {
    std::lock_guard<std::mutex> hold(lock_);
    // Creation happens once. A repeated call returns without touching the existing processor.
    if (processorCreated_)
        return;
    Processor* processor = nullptr;
    if (module_->CreateProcessor(graph_, &processorParameters_, sizeof(processorParameters_), processor) !=
            ErrorCode::eSuccess ||
        processor == nullptr)
        throw std::runtime_error("Failed to create processor");
    try {
        // The executor drives a chain of exactly one processor. If it throws, the processor is
        // deleted so that nothing is left half-made.
        executor_ = std::make_unique<ProcessExecutor<1>>(&executorConfig_, launcher_, graph_, 1, &processor);
    } catch (...) {
        module_->DeleteProcessor(processor);
        throw;
    }
    // processor_ is set only after the executor exists, so setImpulse and reset never reach a
    // processor that has no executor.
    processor_ = processor;
    processorCreated_ = true;
}

int GPUConvolver::setImpulse(float*** impulse, int length) {
    if (processor_ == nullptr || impulse == nullptr || length <= 0)
        return 1;
    try {
        // samples holds pair (i,j) at (i*numOutputs+j)*length. For example, with 3 outputs and
        // length 100, pair (1,2) starts at 500. rows[i] points to the i-th run of numOutputs
        // entries in pointers.
        auto copy = std::make_unique<ImpulseCopy>();
        const std::size_t pairs = std::size_t(numInputs_) * numOutputs_;
        copy->samples.assign(pairs * std::size_t(length), 0.0f);
        copy->pointers.assign(pairs, nullptr);
        copy->rows.assign(numInputs_, nullptr);
        for (unsigned i = 0; i < numInputs_; ++i) {
            copy->rows[i] = copy->pointers.data() + std::size_t(i) * numOutputs_;
            for (unsigned j = 0; j < numOutputs_; ++j) {
                const float* source = impulse[i] != nullptr ? impulse[i][j] : nullptr;
                if (source == nullptr)
                    continue; // no response for this pair
                float* target = copy->samples.data() + (std::size_t(i) * numOutputs_ + j) * std::size_t(length);
                std::memcpy(target, source, std::size_t(length) * sizeof(float));
                copy->rows[i][j] = target;
            }
        }
        SetImpulseMessage message;
        message.length = length;
        message.pairs = uint32_t(pairs);
        // The engine gets the address of rows, which is a float*** table valid only inside this
        // process.
        message.table = uint64_t(reinterpret_cast<uintptr_t>(copy->rows.data()));
        // On failure the new copy is freed on return and the previous copy stays in use.
        if (processor_->SendMessage(&message, sizeof(message)) != ErrorCode::eSuccess)
            return 1;
        // The engine now works from the new copy; the previous one is no longer referenced.
        impulse_ = std::move(copy);
        return 0;
    } catch (...) {
        return 1;
    }
}

int GPUConvolver::reset(int input, int output) {
    if (processor_ == nullptr)
        return 1;
    ResetMessage message;
    message.input = input;
    message.output = output;
    return processor_->SendMessage(&message, sizeof(message)) == ErrorCode::eSuccess ? 0 : 1;
}

int GPUConvolver::process(float** inputs, float** outputs, unsigned numSamples) {
    // Before a successful init, or when creation failed, the outputs are zeroed and 1 is returned.
    if (!processorCreated_ || executor_ == nullptr) {
        for (unsigned j = 0; j < numOutputs_; ++j)
            std::fill(outputs[j], outputs[j] + numSamples, 0.0f);
        return 1;
    }
    for (unsigned done = 0; done < numSamples;) {
        // For example, with numSamples 1000 and blockSize 512, the chunks are 512 and then 488.
        const unsigned chunk = std::min(blockSize_, numSamples - done);
        // The fixed-size arrays are re-pointed at each chunk's slice, which avoids any allocation
        // on the audio thread.
        for (unsigned i = 0; i < numInputs_; ++i)
            inputChunk_[i] = inputs[i] + done;
        for (unsigned j = 0; j < numOutputs_; ++j)
            outputChunk_[j] = outputs[j] + done;
        const auto pushed = executor_->push(inputChunk_.data(), chunk);
        // The graph starts only when push actually wrote a staging buffer to the input port.
        if (pushed.launched)
            executor_->launchGraph(pushed.index);
        // pull waits until the chunk's frames have come back from the engine, or writes silence
        // once the executor is stopping.
        executor_->pull(outputChunk_.data(), chunk);
        done += chunk;
    }
    return 0;
}

} // namespace hqz::dsp
