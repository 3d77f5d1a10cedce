/*
 * Exports the module to hosts through one process-wide factory that describes a single class, the
 * effect, from the header's constants. GetPluginFactory creates the factory on its first call and
 * adds a reference on later calls. GetPluginFactory and the final release both hold factoryLock,
 * and the release clears the shared pointer, so a later call builds a fresh factory.
 * createInstance builds a new VST3WrapperEffect for the one class id and hands it out through the
 * effect's own queryInterface.
 */
#include "toolkit_multiwindow/wrappers/VST3Factory.h"

#include "common/utils/ProcessResources.h"
#include "platform/vst3/Strings.h"
#include "toolkit_multiwindow/wrappers/VST3WrapperEffect.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace Toolkit::vst3 {
namespace {

using namespace Steinberg;

class Factory final : public IPluginFactory3 {
public:
    // All four interface ids resolve to the same IPluginFactory3 pointer, which also serves as
    // each older factory interface it extends; the reference added here is the one the caller
    // owns.
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        if (!sameUid(iid, FUnknown::iid) && !sameUid(iid, IPluginFactory::iid) && !sameUid(iid, IPluginFactory2::iid)
            && !sameUid(iid, IPluginFactory3::iid))
            return kNoInterface;
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    uint32 addRef() override { return refCount.fetch_add(1) + 1; }
    uint32 release() override;

    tresult getFactoryInfo(PFactoryInfo* info) override
    {
        if (info == nullptr)
            return kInvalidArgument;
        // Zeroing first leaves every byte that copyBytes does not write as zero, so texts shorter
        // than their fields stay terminated and unused fields read zero.
        std::memset(info, 0, sizeof *info);
        copyBytes(kVendor, info->vendor, sizeof info->vendor);
        copyBytes(kUrl, info->url, sizeof info->url);
        copyBytes(kEmail, info->email, sizeof info->email);
        // kUnicode tells the host to take class texts from getClassInfoUnicode.
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }

    int32 countClasses() override { return 1; }

    tresult getClassInfo(int32 index, PClassInfo* info) override
    {
        // countClasses reports one class, so only index 0 is valid; any other index, like a null
        // info, gives kInvalidArgument.
        if (info == nullptr || index != 0)
            return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->cid, VST3WrapperEffect::classId.data(), 16);
        info->cardinality = PClassInfo::kManyInstances;
        copyBytes(kCategory, info->category, sizeof info->category);
        copyBytes(kClassName, info->name, sizeof info->name);
        return kResultOk;
    }

    tresult getClassInfo2(int32 index, PClassInfo2* info) override
    {
        if (info == nullptr || index != 0)
            return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->cid, VST3WrapperEffect::classId.data(), 16);
        info->cardinality = PClassInfo::kManyInstances;
        copyBytes(kCategory, info->category, sizeof info->category);
        copyBytes(kClassName, info->name, sizeof info->name);
        info->classFlags = kClassFlags;
        copyBytes(kSubCategories, info->subCategories, sizeof info->subCategories);
        copyBytes(kVersion, info->version, sizeof info->version);
        copyBytes(kSdkVersion, info->sdkVersion, sizeof info->sdkVersion);
        return kResultOk;
    }

    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override
    {
        if (info == nullptr || index != 0)
            return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->cid, VST3WrapperEffect::classId.data(), 16);
        info->cardinality = PClassInfo::kManyInstances;
        copyBytes(kCategory, info->category, sizeof info->category);
        // In this variant the name, version and SDK version are UTF-16 fields, filled by
        // widenBytes within 64 units, while category and subcategories stay 8-bit.
        widenBytes(kClassName, info->name, 64);
        info->classFlags = kClassFlags;
        copyBytes(kSubCategories, info->subCategories, sizeof info->subCategories);
        widenBytes(kVersion, info->version, 64);
        widenBytes(kSdkVersion, info->sdkVersion, 64);
        return kResultOk;
    }

    tresult createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        // A foreign class id or a null interface id is refused before anything is allocated.
        if (!sameUid(cid, VST3WrapperEffect::classId) || iid == nullptr)
            return kNoInterface;
        auto* effect = new (std::nothrow) VST3WrapperEffect();
        if (effect == nullptr)
            return kOutOfMemory;
        // The pointer handed to the host carries the reference this query adds; the release that
        // follows gives back the one this function took with new.
        const tresult result = effect->queryInterface(iid, obj);
        effect->release();
        return result;
    }

    tresult setHostContext(FUnknown*) override { return kResultOk; }

private:
    std::atomic<uint32> refCount{1};
};

// Both GetPluginFactory and the final release take this lock, so a caller cannot add a reference
// to a factory whose count has already reached zero.
std::mutex factoryLock;
Factory* factory = nullptr;

uint32 Factory::release()
{
    std::lock_guard lock(factoryLock);
    const uint32 left = refCount.fetch_sub(1) - 1;
    if (left == 0) {
        // Clearing the shared pointer under the lock makes the next GetPluginFactory build a new
        // factory instead of returning a deleted one.
        if (factory == this)
            factory = nullptr;
        delete this;
    }
    return left;
}

} // namespace
} // namespace Toolkit::vst3

Steinberg::IPluginFactory* GetPluginFactory()
{
    using namespace Toolkit::vst3;
    std::lock_guard lock(factoryLock);
    if (factory == nullptr)
        factory = new (std::nothrow) Factory();
    else
        factory->addRef();
    return factory;
}

bool ModuleEntry(void*)
{
    // The library handle is not used, and loading always reports success.
    return true;
}

// What the module shares between instances (pools, plans, pack, models, log) is released here, so that
// a host that unloads or reloads the bundle keeps nothing of it. Skipped while an instance is alive, and
// once the library's static objects are being destroyed (a host that lets go of everything from exit()).
bool ModuleExit()
{
    // An exception from releaseAll is dropped so that none leaves this exported function, and true
    // is returned either way.
    try {
        hqz::ProcessResources::releaseAll();
    } catch (...) {
    }
    return true;
}
