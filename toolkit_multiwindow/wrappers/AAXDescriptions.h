#pragma once
// The library's AAX description entry: what the host learns when it scans the library (names, category,
// factory procedures, and one algorithm component per pair of stem formats the core accepts).

#include "platform/aax/AAX_ICollection.h"
#include "toolkit_multiwindow/wrappers/CoreInterface.h"

#include <cstdint>

namespace Toolkit::aax {

// The effect identifier under which the effect is added to the collection.
inline constexpr const char* kEffectId = "com.hqz.stage.reverb.lite";
// The native plug-in id base ('tlkt'); each component subtracts its formats' indices from it.
inline constexpr std::int32_t kNativeIdBase = 0x746C6B74;

// Adds one component for (inMask, outMask) with `buses` output buses; -20004 when a descriptor or property
// map cannot be made.
AAX_Result AddComponent(AAX_IEffectDescriptor& descriptor, PluginInterface& core, std::uint64_t inMask,
                        std::uint64_t outMask, int buses);

} // namespace Toolkit::aax

// Called by the host with its collection. Never throws.
extern "C" AAX_Result GetEffectDescriptions(AAX_ICollection* collection);
