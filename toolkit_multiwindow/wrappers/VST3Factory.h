#pragma once
// The module's exported entry points as Linux hosts look them up: GetPluginFactory, ModuleEntry and
// ModuleExit. The factory is one process-wide object offering exactly one class, the VST 3 effect; it lives
// while the host holds a reference. No exception crosses these functions.

#include "platform/vst3/Factory.h"

#define HQZ_VST3_EXPORT extern "C" __attribute__((visibility("default")))

HQZ_VST3_EXPORT Steinberg::IPluginFactory* GetPluginFactory();
HQZ_VST3_EXPORT bool ModuleEntry(void* sharedLibraryHandle);
HQZ_VST3_EXPORT bool ModuleExit();

namespace Toolkit::vst3 {
// Texts of the factory and class descriptions.
inline constexpr const char* kVendor = "HQZ";
inline constexpr const char* kUrl = "https://hqz.example";
inline constexpr const char* kEmail = "support@hqz.example";
inline constexpr const char* kCategory = "Audio Module Class";
inline constexpr const char* kClassName = "Tessaran Stage Reverb Lite";
inline constexpr const char* kSubCategories = "Spatial|Fx|Reverb|Up-Downmix";
inline constexpr const char* kVersion = "1.1.592";
inline constexpr const char* kSdkVersion = "VST 3.7.13";
inline constexpr Steinberg::uint32 kClassFlags = 2; // simple mode supported; not distributable
} // namespace Toolkit::vst3
