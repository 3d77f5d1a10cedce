// A stand-in for the GPU audio engine library, run on the CPU: devices and modules as the control says,
// one "hqz"-style processor per graph doing a zero-latency convolution, and one output callback per launch
// made on the launcher's own thread, in launch order. Each operation can be switched to fail.

#include "platform/gpu_audio/GpuAudioEngine.h"
#include "tests/dsp_gpu/FakeEngineControl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace GPUA::engine::v2;
using hqz::test::FakeOperation;

namespace {

// Settings the tests set and records the fake keeps. Every field except live is guarded by lock,
// which the fake's ports, processor, module, launcher and entry points also take directly when
// reading settings or appending records.
class Control final : public hqz::test::FakeEngineControl {
public:
    Control() { restoreDefaults(); }

    // One device and two modules, with "hqz" second so a lookup must search past "other". A
    // reportedChannels of -1 means the real output count is reported. live is left alone because
    // objects may still exist.
    void restoreDefaults() override {
        std::lock_guard<std::mutex> hold(lock);
        devices = {L"GPU-0"};
        modules = {L"other", L"hqz"};
        failing = FakeOperation::None;
        delayMicroseconds = 0;
        passThrough = false;
        reportedChannels = -1;
        messageLog.clear();
        parameters.clear();
        folders.clear();
        frames.clear();
    }
    void setDevices(const std::vector<std::wstring>& ids) override { std::lock_guard<std::mutex> hold(lock); devices = ids; }
    void setModules(const std::vector<std::wstring>& ids) override { std::lock_guard<std::mutex> hold(lock); modules = ids; }
    // Only one operation fails at a time: a new call replaces the previous one, and None switches
    // failure off.
    void failOperation(FakeOperation operation) override { std::lock_guard<std::mutex> hold(lock); failing = operation; }
    void setCallbackDelay(int microseconds) override { std::lock_guard<std::mutex> hold(lock); delayMicroseconds = microseconds; }
    void setPassThrough(bool on) override { std::lock_guard<std::mutex> hold(lock); passThrough = on; }
    void setReportedOutputChannels(int channels) override { std::lock_guard<std::mutex> hold(lock); reportedChannels = channels; }

    // Each getter returns a copy taken under the lock, so a test can read while the launcher
    // thread appends.
    std::vector<std::vector<unsigned char>> messages() const override { std::lock_guard<std::mutex> hold(lock); return messageLog; }
    std::vector<unsigned char> processorParameters() const override { std::lock_guard<std::mutex> hold(lock); return parameters; }
    std::vector<std::wstring> processorFolders() const override { std::lock_guard<std::mutex> hold(lock); return folders; }
    // Read without the lock: Counted changes live atomically from constructors and destructors
    // that never take the lock.
    int liveObjects() const override { return live.load(); }
    int launches() const override { std::lock_guard<std::mutex> hold(lock); return int(frames.size()); }
    std::vector<uint32_t> launchFrames() const override { std::lock_guard<std::mutex> hold(lock); return frames; }

    bool fails(FakeOperation operation) const { std::lock_guard<std::mutex> hold(lock); return failing == operation; }

    mutable std::mutex lock;
    std::vector<std::wstring> devices;
    std::vector<std::wstring> modules;
    FakeOperation failing = FakeOperation::None;
    int delayMicroseconds = 0;
    bool passThrough = false;
    int reportedChannels = -1;
    std::vector<std::vector<unsigned char>> messageLog;
    std::vector<unsigned char> parameters;
    std::vector<std::wstring> folders;
    std::vector<uint32_t> frames;
    std::atomic<int> live{0};
};

// A function-local static, made once on first use. FakeGpuAudioControl hands out this same object,
// so tests and the engine code that loads the same file see one state.
Control& control() {
    static Control instance;
    return instance;
}

// Counts itself among the live objects.
struct Counted {
    // Ports, processors, graphs, launchers and engines derive from this, so liveObjects() counts
    // those objects. The module and output port live inside other objects and are not counted.
    Counted() { control().live.fetch_add(1); }
    ~Counted() { control().live.fetch_sub(1); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
};

// Used only by CreateGpuAudio. The other operations call fails() directly.
ErrorCode failure(FakeOperation operation) { return control().fails(operation) ? ErrorCode::eFail : ErrorCode::eSuccess; }

// Carries only the layout handed to the output callback. The launcher builds one on the stack for
// each job.
class FakeOutputBuffer final : public OutputBuffer {
public:
    BufferLayout layout{};
    BufferLayout GetLayout() const override { return layout; }
};

class FakeInputPort final : public InputDataPort, Counted {
public:
    explicit FakeInputPort(const InputPortDescriptor& descriptor) : descriptor_(descriptor) {}
    BufferLayout GetLayout() const override { return {descriptor_.channelCount, descriptor_.bytesPerChannel}; }
    // Writes larger than channelCount * bytesPerChannel are refused; for example 2 channels of 256
    // bytes allow at most 512 bytes. Shorter writes are accepted. Each write replaces the previous
    // block, and the third argument is ignored.
    ErrorCode Write(const void* data, uint64_t bytes, uint32_t) override {
        if (bytes > uint64_t(descriptor_.channelCount) * descriptor_.bytesPerChannel)
            return ErrorCode::eInvalidArgument;
        std::lock_guard<std::mutex> hold(lock_);
        written_.assign(static_cast<const float*>(data), static_cast<const float*>(data) + bytes / sizeof(float));
        return ErrorCode::eSuccess;
    }
    // Hands the last written block to LaunchGraph on the launching thread, so a later Write cannot
    // change a block already queued.
    std::vector<float> take() {
        std::lock_guard<std::mutex> hold(lock_);
        return std::move(written_);
    }
    uint32_t channels() const { return descriptor_.channelCount; }

private:
    InputPortDescriptor descriptor_;
    std::mutex lock_;
    std::vector<float> written_;
};

class FakeOutputPort final : public OutputDataPort {
public:
    // The second argument is ignored. Registering again replaces the callback and increments the
    // number, so the old number is then refused on unregister.
    ErrorCode RegisterDataCallback(OutputDataCallback callback, uint32_t, int32_t& registration) override {
        if (control().fails(FakeOperation::RegisterCallback))
            return ErrorCode::eFail;
        std::lock_guard<std::mutex> hold(lock_);
        callback_ = callback;
        registration = ++registrations_;
        return ErrorCode::eSuccess;
    }
    // Only the newest number is accepted, and a second unregister of it gets eNotFound because the
    // callback is already cleared.
    ErrorCode UnregisterDataCallback(int32_t registration) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (registration != registrations_ || callback_ == nullptr)
            return ErrorCode::eNotFound;
        callback_ = nullptr;
        return ErrorCode::eSuccess;
    }
    // Returned by value so the worker calls the callback without holding this lock.
    OutputDataCallback callback() const {
        std::lock_guard<std::mutex> hold(lock_);
        return callback_;
    }

private:
    mutable std::mutex lock_;
    OutputDataCallback callback_ = nullptr;
    int32_t registrations_ = 0;
};

// Zero-latency convolution of every input with the response of its pair, summed per output. The
// responses are read from the caller's table at the first launch after the message (as an engine that
// copies lazily would).
class FakeProcessor final : public Processor, Counted {
public:
    // taps_ holds one list per input-output pair at index i * outputs + o. history_ holds one
    // vector per input, which run sizes on first use.
    FakeProcessor(uint32_t inputs, uint32_t outputs)
        : inputs_(inputs), outputs_(outputs), taps_(std::size_t(inputs) * outputs), history_(inputs) {}

    // A message is a 4-byte tag, a 4-byte command, then the payload. Command 1 needs exactly 24
    // bytes and command 2 exactly 16; anything else is refused. Only accepted messages are logged,
    // so a refused one never appears in messages().
    ErrorCode SendMessage(const void* message, uint32_t bytes) override {
        if (control().fails(FakeOperation::SendMessage) || message == nullptr)
            return ErrorCode::eFail;
        const auto* raw = static_cast<const unsigned char*>(message);
        uint32_t tag = 0, command = 0;
        if (bytes < 8)
            return ErrorCode::eInvalidArgument;
        std::memcpy(&tag, raw, 4);
        std::memcpy(&command, raw + 4, 4);
        if (tag != 0xBFA177E7u)
            return ErrorCode::eInvalidArgument;
        std::unique_lock<std::mutex> hold(lock_);
        // The payload is length, pair count and a 64-bit table address. For 2 inputs and 3 outputs
        // the pair count must be 6. Only the address is kept here; the table is read at the next
        // run.
        if (command == 1 && bytes == 24) {
            int32_t length = 0;
            uint32_t pairs = 0;
            uint64_t table = 0;
            std::memcpy(&length, raw + 8, 4);
            std::memcpy(&pairs, raw + 12, 4);
            std::memcpy(&table, raw + 16, 8);
            if (length <= 0 || pairs != inputs_ * outputs_ || table == 0)
                return ErrorCode::eInvalidArgument;
            pendingTable_ = reinterpret_cast<float***>(table);
            pendingLength_ = length;
        } else if (command == 2 && bytes == 16) {
            // The two payload words are not read. Every input's history is zeroed and keeps its
            // size, while the taps are kept.
            for (auto& channel : history_)
                std::fill(channel.begin(), channel.end(), 0.0f);
        } else {
            return ErrorCode::eInvalidArgument;
        }
        // The processor lock is released before the control lock is taken, so this method never
        // holds both.
        hold.unlock();
        std::lock_guard<std::mutex> record(control().lock);
        control().messageLog.emplace_back(raw, raw + bytes);
        return ErrorCode::eSuccess;
    }

    // Only index 0 is accepted. The pointer is not owned; the graph destroys its ports.
    ErrorCode SetInputDataPort(uint32_t index, InputDataPort* port) override {
        if (control().fails(FakeOperation::SetInputPort) || index != 0)
            return ErrorCode::eFail;
        input_ = static_cast<FakeInputPort*>(port);
        return ErrorCode::eSuccess;
    }

    // The output port is a member, so it lives exactly as long as the processor.
    OutputDataPort* GetOutputDataPort(uint32_t index) override {
        if (control().fails(FakeOperation::GetOutputPort) || index != 0)
            return nullptr;
        return &output_;
    }

    FakeInputPort* input() const { return input_; }
    FakeOutputPort& output() { return output_; }
    uint32_t outputs() const { return outputs_; }

    // Planar output of `frames` frames per processor output.
    std::vector<float> run(const std::vector<float>& in, uint32_t channels, uint32_t frames, bool passThrough) {
        // Holding the same lock as SendMessage makes a launch see either all of a new table or
        // none of it.
        std::lock_guard<std::mutex> hold(lock_);
        // The lazy read: the table sent by the last command 1 must still be alive when the first
        // launch after it runs.
        takePendingImpulse();
        std::vector<float> out(std::size_t(outputs_) * frames, 0.0f);
        // Input o is copied to output o for the first min(outputs, channels) channels, and any
        // other outputs stay zero. A pending table is still taken first.
        if (passThrough) {
            for (uint32_t o = 0; o < outputs_ && o < channels; ++o)
                std::copy_n(in.data() + std::size_t(o) * frames, frames, out.data() + std::size_t(o) * frames);
            return out;
        }
        // length 5 gives 4 past samples, enough for the largest tap index of 4.
        const std::size_t past = length_ > 0 ? std::size_t(length_ - 1) : 0;
        // x is the history followed by the current block, so for every stored tap k (k ≤ past) the
        // index past + t - k never goes below 0.
        std::vector<float> x(past + frames);
        for (uint32_t i = 0; i < inputs_; ++i) {
            // Sizes the history to exactly past samples, zero-filling when it grows on the first
            // run or after a longer response.
            history_[i].resize(past, 0.0f);
            std::copy(history_[i].begin(), history_[i].end(), x.begin());
            std::fill(x.begin() + past, x.end(), 0.0f);
            // Inputs beyond the written channels are convolved as silence.
            if (i < channels)
                std::copy_n(in.data() + std::size_t(i) * frames, frames, x.begin() + past);
            for (uint32_t o = 0; o < outputs_; ++o) {
                float* y = out.data() + std::size_t(o) * frames;
                // Only nonzero taps are stored, so work grows with their count rather than the
                // response length.
                for (const auto& [k, h] : taps_[std::size_t(i) * outputs_ + o])
                    for (uint32_t t = 0; t < frames; ++t)
                        y[t] += h * x[past + t - k];
            }
            // Keeps the last past samples of x for the next block. When a block is shorter than
            // past, this includes older history.
            std::copy(x.end() - past, x.end(), history_[i].begin());
        }
        return out;
    }

private:
    // Copies the nonzero samples of each table[i][o] up to the sent length, and skips null
    // responses, which leave that pair silent. Clearing the pending pointer means each table is
    // read once. A second message before a launch replaces the first, so only the latest table is
    // read.
    void takePendingImpulse() {
        if (pendingTable_ == nullptr)
            return;
        length_ = pendingLength_;
        taps_.assign(std::size_t(inputs_) * outputs_, {});
        for (uint32_t i = 0; i < inputs_; ++i)
            for (uint32_t o = 0; o < outputs_; ++o) {
                const float* response = pendingTable_[i][o];
                if (response == nullptr)
                    continue;
                for (int k = 0; k < length_; ++k)
                    if (response[k] != 0.0f)
                        taps_[std::size_t(i) * outputs_ + o].emplace_back(std::size_t(k), response[k]);
            }
        pendingTable_ = nullptr;
    }

    uint32_t inputs_;
    uint32_t outputs_;
    FakeInputPort* input_ = nullptr;
    FakeOutputPort output_;
    std::mutex lock_;
    float*** pendingTable_ = nullptr;
    int pendingLength_ = 0;
    int length_ = 0;
    std::vector<std::vector<std::pair<std::size_t, float>>> taps_;
    std::vector<std::vector<float>> history_;
};

// Owns the input ports it makes. processor is set by FakeModule::CreateProcessor and read by
// LaunchGraph; the graph never deletes it.
class FakeGraph final : public ProcessingGraph, Counted {
public:
    ErrorCode CreateInputDataPort(const InputPortDescriptor& descriptor, InputDataPort*& port) override {
        if (control().fails(FakeOperation::CreateInputPort))
            return ErrorCode::eFail;
        port = new FakeInputPort(descriptor);
        return ErrorCode::eSuccess;
    }
    void DestroyInputDataPort(InputDataPort* port) override { delete static_cast<FakeInputPort*>(port); }
    // Always succeeds: no operation switch covers it.
    ErrorCode CompleteSetup() override { return ErrorCode::eSuccess; }

    std::atomic<FakeProcessor*> processor{nullptr};
};

class FakeModule final : public Module {
public:
    // Parameters must be exactly five 32-bit words: a tag, two words that are not checked, then
    // nonzero input and output counts. init(2, 3, 64) yields {tag, 1, 0, 2, 3}.
    ErrorCode CreateProcessor(ProcessingGraph* graph, const void* parameters, uint32_t bytes,
                              Processor*& processor) override {
        if (control().fails(FakeOperation::CreateProcessor) || graph == nullptr || bytes != 20)
            return ErrorCode::eFail;
        uint32_t fields[5];
        std::memcpy(fields, parameters, 20);
        if (fields[0] != 0xBFA177E8u || fields[3] == 0 || fields[4] == 0)
            return ErrorCode::eInvalidArgument;
        {
            std::lock_guard<std::mutex> hold(control().lock);
            const auto* raw = static_cast<const unsigned char*>(parameters);
            // Recorded before the processor is made, so processorParameters() shows the latest
            // accepted record.
            control().parameters.assign(raw, raw + bytes);
        }
        auto* made = new FakeProcessor(fields[3], fields[4]);
        // Publishes the processor so LaunchGraph can find it. A second processor on the same graph
        // replaces the first.
        static_cast<FakeGraph*>(graph)->processor.store(made);
        processor = made;
        return ErrorCode::eSuccess;
    }
    void DeleteProcessor(Processor* processor) override { delete static_cast<FakeProcessor*>(processor); }
};

// One worker thread per launcher drains a FIFO queue, so callbacks run one at a time on that
// thread in launch order. The launcher is also its own module provider over the module list copied
// from the engine.
class FakeLauncher final : public GraphLauncher, ModuleProvider, Counted {
public:
    explicit FakeLauncher(std::vector<std::wstring> modules) : modules_(std::move(modules)) {
        worker_ = std::thread([this] { work(); });
    }
    // The worker returns only when the queue is empty, so queued jobs still run their callbacks
    // before join returns.
    ~FakeLauncher() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }

    ErrorCode CreateProcessingGraph(ProcessingGraph*& graph) override {
        if (control().fails(FakeOperation::CreateGraph))
            return ErrorCode::eFail;
        graph = new FakeGraph;
        return ErrorCode::eSuccess;
    }
    void DeleteProcessingGraph(ProcessingGraph* graph) override { delete static_cast<FakeGraph*>(graph); }
    ModuleProvider& GetModuleProvider() override { return *this; }

    // Fails when the graph has no processor or no input port. The block is taken and the frame
    // count recorded on the caller's thread; the call returns before the callback runs.
    ErrorCode LaunchGraph(ProcessingGraph* graph, const LaunchParameters& parameters, LaunchCompletion completion,
                          void* user) override {
        if (control().fails(FakeOperation::Launch) || graph == nullptr)
            return ErrorCode::eFail;
        FakeProcessor* processor = static_cast<FakeGraph*>(graph)->processor.load();
        if (processor == nullptr || processor->input() == nullptr)
            return ErrorCode::eFail;
        Job job{processor, processor->input()->take(), parameters.outputContext, completion, user};
        {
            std::lock_guard<std::mutex> hold(control().lock);
            const uint32_t channels = processor->input()->channels();
            // Frames are floats per channel, so two channels and 128 floats give 64. A launch with
            // no written block records 0 and still counts in launches().
            control().frames.push_back(channels > 0 ? uint32_t(job.input.size() / channels) : 0);
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_all();
        return ErrorCode::eSuccess;
    }

    uint32_t GetModulesCount() const override { return uint32_t(modules_.size()); }
    ErrorCode GetModuleInfo(uint32_t index, ModuleInfo& info) const override {
        if (control().fails(FakeOperation::ModuleInfo) || index >= modules_.size())
            return ErrorCode::eFail;
        // Both name fields and the handle point into modules_, so the info stays valid only while
        // the launcher lives.
        info = ModuleInfo{modules_[index].c_str(), modules_[index].c_str(), &modules_[index]};
        return ErrorCode::eSuccess;
    }
    // The info is ignored: every lookup returns the one FakeModule, so choosing "hqz" is up to the
    // caller.
    ErrorCode GetModule(const ModuleInfo&, Module*& module) override {
        if (control().fails(FakeOperation::LoadModule))
            return ErrorCode::eFail;
        module = &module_;
        return ErrorCode::eSuccess;
    }

private:
    struct Job {
        FakeProcessor* processor;
        std::vector<float> input;
        void* context;
        LaunchCompletion completion;
        void* user;
    };

    void work() {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> hold(lock_);
                // When quitting with jobs left, the wait ends but the queue is still drained; the
                // loop returns only on an empty queue.
                wake_.wait(hold, [&] { return quit_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            int delay = 0, reported = -1;
            bool passThrough = false;
            {
                // Settings are read per job as it starts, so changing them affects jobs already
                // queued but not yet run.
                std::lock_guard<std::mutex> hold(control().lock);
                delay = control().delayMicroseconds;
                reported = control().reportedChannels;
                passThrough = control().passThrough;
            }
            if (delay > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(delay));
            const uint32_t channels = job.processor->input()->channels();
            const uint32_t frames = channels > 0 ? uint32_t(job.input.size() / channels) : 0;
            std::vector<float> out = job.processor->run(job.input, channels, frames, passThrough);
            const uint32_t outputs = job.processor->outputs();
            // With 3 outputs, a reported value of 2 drops the third channel and 4 adds a zero
            // channel.
            const uint32_t shown = reported < 0 ? outputs : uint32_t(reported);
            // The buffer holds exactly the channels it reports.
            std::vector<float> data(std::size_t(shown) * frames, 0.0f);
            std::copy_n(out.begin(), std::min(out.size(), data.size()), data.begin());
            FakeOutputBuffer buffer;
            // The second field is bytes per channel, frames * 4.
            buffer.layout = BufferLayout{shown, uint32_t(frames * sizeof(float))};
            if (auto callback = job.processor->output().callback())
                callback(job.context, buffer, data.empty() ? nullptr : data.data(), uint64_t(data.size()) * sizeof(float));
            if (job.completion != nullptr)
                job.completion(job.user, ErrorCode::eSuccess);
        }
    }

    std::vector<std::wstring> modules_;
    FakeModule module_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool quit_ = false;
    std::thread worker_;
};

// Devices and modules are copied at creation, so later setDevices or setModules calls affect only
// engines made afterwards.
class FakeEngine final : public GpuAudio, DeviceList, Counted {
public:
    FakeEngine() {
        std::lock_guard<std::mutex> hold(control().lock);
        ids_ = control().devices;
        // ids_ is complete before any c_str is taken, so no reallocation can move the strings the
        // DeviceInfo entries point at.
        for (const auto& id : ids_)
            devices_.push_back(DeviceInfo{id.c_str(), L"Fake GPU"});
        modules_ = control().modules;
    }

    const DeviceList& GetDeviceList() const override { return *this; }
    // The device argument is ignored; every launcher gets the engine's module list.
    ErrorCode CreateGraphLauncher(const DeviceInfo&, GraphLauncher*& launcher) override {
        if (control().fails(FakeOperation::CreateLauncher))
            return ErrorCode::eFail;
        launcher = new FakeLauncher(modules_);
        return ErrorCode::eSuccess;
    }
    void DeleteGraphLauncher(GraphLauncher* launcher) override { delete static_cast<FakeLauncher*>(launcher); }

    uint32_t GetDeviceCount() const override { return uint32_t(devices_.size()); }
    // Returns a pointer into devices_, valid while the engine lives.
    ErrorCode GetDeviceInfo(uint32_t index, const DeviceInfo*& info) const override {
        if (control().fails(FakeOperation::DeviceInfo) || index >= devices_.size())
            return ErrorCode::eFail;
        info = &devices_[index];
        return ErrorCode::eSuccess;
    }

private:
    std::vector<std::wstring> ids_;
    std::vector<DeviceInfo> devices_;
    std::vector<std::wstring> modules_;
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) ErrorCode CreateGpuAudio(const Version* version,
                                                                const EngineParameters* parameters,
                                                                GpuAudio** engine) {
    // Requires non-null arguments and major version 2. A switched failure returns before the
    // folders are recorded, so their earlier record stays.
    if (version == nullptr || parameters == nullptr || engine == nullptr || version->major != 2 ||
        failure(FakeOperation::CreateEngine) != ErrorCode::eSuccess)
        return ErrorCode::eFail;
    {
        std::lock_guard<std::mutex> hold(control().lock);
        // Each successful creation replaces the record with the folders it was given.
        control().folders.clear();
        for (uint32_t f = 0; f < parameters->processorFolderCount; ++f)
            control().folders.emplace_back(parameters->processorFolders[f]);
    }
    *engine = new FakeEngine;
    return ErrorCode::eSuccess;
}

__attribute__((visibility("default"))) void DeleteGpuAudio(GpuAudio* engine) {
    delete static_cast<FakeEngine*>(engine);
}

// Exported by name so the test support can find it in the copy it loads. Each call returns the
// same object.
__attribute__((visibility("default"))) hqz::test::FakeEngineControl* FakeGpuAudioControl() { return &control(); }

} // extern "C"
