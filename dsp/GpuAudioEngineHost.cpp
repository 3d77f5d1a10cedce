/*
 * Finds, loads and releases the vendor's GPU audio engine library and picks a device on it. The
 * constructor reads the optional "gpua.conf" for a device id and vendor. For each candidate
 * vendor, tryVendor locates that vendor's library, gathers processor folders, loads it through
 * load and looks for a device. The first success is kept in library_, deviceIndex_ and deviceId_.
 * Failure text from every step collects in one errors string that becomes the exception text.
 * unload destroys the engine through the library's delete entry and closes the handle; the
 * destructor does this for the kept library.
 */
#include "dsp/GpuAudioEngineHost.h"

#include "common/utils/ProcessResources.h"

#include <nlohmann/json.hpp>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace hqz::dsp {

namespace fs = std::filesystem;
using namespace GPUA::engine::v2;

namespace {

// Its address lets dladdr find the shared object that holds this code, not the main executable.
void moduleAnchor() {}

// Each byte becomes one wide character, so multi-byte UTF-8 is not decoded.
std::wstring widenBytes(const std::string& text) {
    std::wstring wide;
    for (unsigned char c : text)
        wide.push_back(wchar_t(c));
    return wide;
}

std::string narrowText(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text)
        narrow.push_back(c >= 0 && c < 256 ? char(c) : '?');
    return narrow;
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool endsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

std::string libraryNameFor(const std::string& vendor) {
    if (vendor == "nvidia")
        return "gpu_audio_nvidia.so";
    if (vendor == "amd")
        return "gpu_audio_amd.so";
    // An unknown vendor yields an empty name, which locate reports as not found.
    return {};
}

std::string lastLoaderError() {
    const char* text = dlerror();
    return text != nullptr ? text : "Unknown";
}

} // namespace

void GpuAudioEngineHost::applyEnvironmentDefaults() {
    static std::once_flag once;
    // Overwrite flag 0 keeps any value the user already set. call_once makes this happen a single
    // time even with concurrent callers.
    std::call_once(once, [] {
        ::setenv(kPathVariable, kDefaultEnginePath, 0);
        ::setenv(kProcessorPathVariable, kDefaultProcessorPath, 0);
    });
}

GpuAudioEngineHost& GpuAudioEngineHost::instance() {
    applyEnvironmentDefaults();
    // Kept (engine and library loaded) when the process exits while an instance plays through it.
    static KeptAtExit<GpuAudioEngineHost> host(ownModuleFolder());
    return *host;
}

fs::path GpuAudioEngineHost::ownModuleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&moduleAnchor), &info) == 0 || info.dli_fname == nullptr ||
        info.dli_fname[0] == '\0')
        return ".";
    std::error_code error;
    // weakly_canonical resolves links, so the folder is where the module file really lives. On any
    // error "." is used.
    const fs::path file = fs::weakly_canonical(fs::path(info.dli_fname), error);
    if (error || !file.has_parent_path())
        return ".";
    return file.parent_path();
}

std::optional<fs::path> GpuAudioEngineHost::locate(const fs::path& moduleFolder, const std::string& name,
                                                    std::string& errors) {
    const char* enginePath = std::getenv(kPathVariable);
    // An empty name skips the search entirely and goes straight to the not-found text.
    if (!name.empty()) {
        std::vector<fs::path> candidates{moduleFolder / ".." / name, moduleFolder / name};
        if (enginePath != nullptr)
            candidates.push_back(fs::path(enginePath) / name);
        for (const auto& candidate : candidates) {
            std::error_code error;
            if (fs::exists(candidate, error))
                return candidate.lexically_normal();
        }
    }
    // The text lists the searched folders, so a failed search shows where it looked.
    errors += "File \"" + name + "\" not found. Searched in " + moduleFolder.string() + ", ";
    if (enginePath != nullptr)
        errors += enginePath;
    else
        errors += std::string("environment variable ") + kPathVariable + " is not set";
    errors += ".\n";
    return std::nullopt;
}

GpuAudioEngineHost::GpuAudioEngineHost(const fs::path& moduleFolder) {
    std::string errors;
    try {
        std::vector<std::string> vendors{"nvidia", "amd"};
        // A missing config file only adds text to errors. A file that is present but malformed
        // throws from parse and ends construction.
        if (const auto configuration = locate(moduleFolder, "gpua.conf", errors)) {
            std::ifstream file(*configuration, std::ios::binary);
            const nlohmann::json root = nlohmann::json::parse(file);
            const nlohmann::json* id = nullptr;
            const nlohmann::json* vendor = nullptr;
            if (root.is_object()) {
                const auto active = root.find("ActiveDevice");
                if (active != root.end() && active->is_object()) {
                    const auto idEntry = active->find("DeviceId");
                    const auto vendorEntry = active->find("DeviceVendor");
                    if (idEntry != active->end() && idEntry->is_string())
                        id = &*idEntry;
                    if (vendorEntry != active->end() && vendorEntry->is_string())
                        vendor = &*vendorEntry;
                }
            }
            // Both entries must be strings. Otherwise the file is reported as invalid and both
            // vendors are tried with no id filter.
            if (id != nullptr && vendor != nullptr) {
                deviceId_ = widenBytes(id->get<std::string>());
                vendors = {lowerCase(vendor->get<std::string>())};
            } else {
                std::cerr << "Invalid GPU Audio configuration file: " << configuration->string() << std::endl;
            }
        }
        for (const auto& vendor : vendors)
            if (tryVendor(moduleFolder, vendor, errors))
                return;
        throw std::runtime_error(errors);
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << std::endl;
        // At 418 the exception text is errors itself, so errors is printed separately only when it
        // differs.
        if (!errors.empty() && errors != failure.what())
            std::cerr << errors << std::endl;
        throw;
    }
}

GpuAudioEngineHost::~GpuAudioEngineHost() { unload(library_); }

bool GpuAudioEngineHost::tryVendor(const fs::path& moduleFolder, const std::string& vendor, std::string& errors) {
    const auto path = locate(moduleFolder, libraryNameFor(vendor), errors);
    if (!path)
        return false;

    // A file-system error other than a missing entry ends the whole construction (it is not caught here).
    std::vector<std::wstring> processorFolders{path->parent_path().wstring()};
    if (const char* extra = std::getenv(kProcessorPathVariable)) {
        const std::string list = extra;
        // Using <= keeps the last entry. For "a;b", "a" is taken with end 1, then "b" with end 3,
        // and start becomes 4, which ends the loop. A trailing ';' gives one empty entry.
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t end = std::min(list.find(';', start), list.size());
            const fs::path entry = list.substr(start, end - start);
            std::error_code error;
            const fs::file_status status = fs::status(entry, error);
            if (error && error != std::errc::no_such_file_or_directory)
                throw fs::filesystem_error("Cannot examine a processor folder", entry, error);
            // Entries that do not exist are dropped without an error.
            if (fs::exists(status))
                processorFolders.push_back(entry.wstring());
            start = end + 1;
        }
    }

    try {
        Library library = load(*path, processorFolders);
        try {
            const DeviceList& devices = library.engine->GetDeviceList();
            const uint32_t count = devices.GetDeviceCount();
            for (uint32_t index = 0; index < count; ++index) {
                const DeviceInfo* info = nullptr;
                if (devices.GetDeviceInfo(index, info) != ErrorCode::eSuccess || info == nullptr)
                    continue;
                const std::wstring id = info->deviceId != nullptr ? info->deviceId : L"";
                // With no configured id, the first device whose info can be read is chosen and its
                // id is recorded.
                if (!deviceId_.empty() && id != deviceId_)
                    continue;
                // The handle now belongs to library_, so this path does not unload it.
                library_ = library;
                deviceIndex_ = index;
                if (deviceId_.empty())
                    deviceId_ = id;
                return true;
            }
        } catch (...) {
            unload(library);
            throw;
        }
        // No device matched, so the library is released and the next vendor may be tried.
        if (!deviceId_.empty())
            errors += "No matching " + vendor + " GPU device found with given DeviceId (" + narrowText(deviceId_) + ").";
        else
            errors += "Unable to get info about " + vendor + " GPU device.";
        unload(library);
        return false;
    } catch (const std::exception& failure) {
        errors += failure.what();
        errors += "\nUnable to load GPU Audio library \"" + path->string() + "\"\n";
        return false;
    }
}

GpuAudioEngineHost::Library GpuAudioEngineHost::load(const fs::path& path,
                                                     const std::vector<std::wstring>& processorFolders) {
    std::error_code error;
    if (!fs::exists(path, error))
        throw std::runtime_error("Library to load doesn't exist <" + path.string() + ">.");
    const std::string text = path.string();
    if (!endsWith(text, ".dll") && !endsWith(text, ".so") && !endsWith(text, ".dylib"))
        throw std::runtime_error("Invalid file ending, <.dll> or <.so> expected.");
    // Libraries the engine depends on are found through its own run path; nothing is added to the
    // process-wide search here.
    Library library;
    library.path = path;
    // RTLD_NOW resolves every symbol at load, so missing dependencies fail here rather than during
    // a call. RTLD_LOCAL keeps the library's symbols out of later lookups.
    library.handle = dlopen(text.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library.handle == nullptr)
        throw std::runtime_error("Loading library " + text + " failed with error : " + lastLoaderError());
    // Clears any earlier loader error, so the message after dlsym belongs to this lookup.
    dlerror();
    auto create = reinterpret_cast<CreateGpuAudioFunction>(dlsym(library.handle, kCreateEntryName));
    if (create == nullptr) {
        const std::string message = lastLoaderError();
        dlclose(library.handle);
        throw std::runtime_error("Failed to load symbol from library.\nMSG: " + message);
    }
    // These pointers borrow the caller's strings, which stay alive for the create call.
    std::vector<const wchar_t*> folders;
    for (const auto& folder : processorFolders)
        folders.push_back(folder.c_str());
    const Version version{2, 2};
    EngineParameters parameters{};
    parameters.configuration = L"";
    parameters.processorFolders = folders.data();
    parameters.processorFolderCount = uint32_t(folders.size());
    GpuAudio* engine = nullptr;
    if (create(&version, &parameters, &engine) != ErrorCode::eSuccess || engine == nullptr) {
        dlclose(library.handle);
        throw std::runtime_error("Failed to instantiate GPU Audio Engine");
    }
    library.engine = engine;
    return library;
}

void GpuAudioEngineHost::unload(Library& library) {
    if (library.handle == nullptr)
        return;
    if (library.engine != nullptr) {
        dlerror();
        // The engine is destroyed through the library that made it, before the handle is closed.
        auto destroy = reinterpret_cast<DeleteGpuAudioFunction>(dlsym(library.handle, kDeleteEntryName));
        if (destroy != nullptr)
            destroy(library.engine);
        else
            std::cerr << "Failed to load symbol from library.\nMSG: " << lastLoaderError() << std::endl;
    }
    dlclose(library.handle);
    // Resetting the record makes a second unload return early.
    library = Library{};
}

} // namespace hqz::dsp
