#pragma once
// The VST 3 face of the module linked into this test program, opened as a host opens it: the factory's
// component, its processor and controller, initialised with a host context. Closing (the destructor)
// stops processing, deactivates, terminates and releases everything, in the order hosts use.

#include "platform/vst3/Factory.h"
#include "tests/vst3_host/HostObjects.h"
#include "toolkit_multiwindow/wrappers/VST3Factory.h"
#include "toolkit_multiwindow/wrappers/VST3WrapperEffect.h"

#include <gtest/gtest.h>

namespace host {

struct InProcessVst3 {
    InProcessVst3() = default;
    InProcessVst3(const InProcessVst3&) = delete;
    InProcessVst3& operator=(const InProcessVst3&) = delete;
    ~InProcessVst3() { close(); }

    ::testing::AssertionResult open()
    {
        using namespace Steinberg;
        using namespace Steinberg::Vst;
        factory = GetPluginFactory();
        if (factory == nullptr)
            return ::testing::AssertionFailure() << "no plug-in factory";
        void* obj = nullptr;
        if (factory->createInstance(Toolkit::VST3WrapperEffect::classId.data(), IComponent::iid.data(), &obj) != kResultOk)
            return ::testing::AssertionFailure() << "the factory made no component";
        component = static_cast<IComponent*>(obj);
        if (component->queryInterface(IAudioProcessor::iid.data(), reinterpret_cast<void**>(&processor)) != kResultOk ||
            component->queryInterface(IEditController::iid.data(), reinterpret_cast<void**>(&controller)) != kResultOk)
            return ::testing::AssertionFailure() << "the component lacks the processor or controller face";
        if (component->initialize(static_cast<IHostApplication*>(&context)) != kResultOk)
            return ::testing::AssertionFailure() << "initialize failed";
        initialized = true;
        return ::testing::AssertionSuccess();
    }

    // The effect behind the component (its core is the plug-in the adapter drives).
    Toolkit::VST3WrapperEffect* effect() const
    {
        return static_cast<Toolkit::VST3WrapperEffect*>(static_cast<Toolkit::vst3::ComponentStateFace*>(component));
    }

    void close()
    {
        if (initialized) {
            processor->setProcessing(false);
            component->setActive(false);
            component->terminate();
            initialized = false;
        }
        if (controller != nullptr)
            controller->release();
        if (processor != nullptr)
            processor->release();
        if (component != nullptr)
            component->release();
        if (factory != nullptr)
            factory->release();
        controller = nullptr;
        processor = nullptr;
        component = nullptr;
        factory = nullptr;
    }

    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    HostContext context;
    bool initialized = false;
};

} // namespace host
