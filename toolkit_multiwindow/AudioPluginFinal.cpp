/*
 * Out-of-line helpers for AudioPluginFinal: the event sort that process runs on each processed
 * block, the answers to requests that all products share, and the bypass parameter format shared
 * by all instances.
 */
#include "toolkit_multiwindow/AudioPluginFinal.h"

#include <utility>

namespace Toolkit::detail {

// Trace with offsets [5,3,1]. At i=1 there is no swap, so i becomes 2. There, 1 is less than 5, so
// they swap to give [5,1,3]... wait, giving [3,5,1] first and then [3,1,5] with i back at 1. At
// i=1, 1 is less than 3, so they swap to give [1,3,5] and i stays 1. The scan then ends at i=3.
void sortEventsByOffset(PluginEvent* events, std::size_t count)
{
    // Exchange sort that steps back after each swap: stable, in place, no allocation, and linear for the
    // nearly sorted lists hosts deliver.
    std::size_t i = 1;
    while (i < count) {
        if (events[i].sampleOffset < events[i - 1].sampleOffset) {
            std::swap(events[i], events[i - 1]);
            if (i > 1)
                --i;
        } else {
            ++i;
        }
    }
}

bool answerTextRequest(const char* text, void* data)
{
    if (data == nullptr)
        return false;
    // The caller's data area must hold at least kRequestTextCapacity bytes.
    copyText(text, static_cast<char*>(data), kRequestTextCapacity);
    return true;
}

bool handleCommonRequest(AudioPluginBase& plugin, const char* name, void* data)
{
    // A string_view cannot be built from a null pointer, so callers must pass a non-null name;
    // AudioPluginFinal::handleRequest checks this first.
    const std::string_view request(name);
    if (request == "url" || request == "email")
        return answerTextRequest("N/A", data);
    if (request == "uuid")
        return answerTextRequest("0123456789ABCDEF0123456789ABCDEF", data);
    if (request == "vst3Category")
        return answerTextRequest("Fx", data);
    if (request == "pluginFormat")
        return answerTextRequest(plugin.getPluginFormat().c_str(), data);
    if (request == "compatiblePluginIDs") {
        if (data == nullptr)
            return false;
        // For this request, data is a caller-owned vector that receives the list. The request
        // succeeds only when the list is non-empty.
        auto& ids = *static_cast<std::vector<std::int32_t>*>(data);
        ids = plugin.getCompatiblePluginIds();
        return !ids.empty();
    }
    return false;
}

std::shared_ptr<PluginUtility::ParameterFormat> bypassFormat()
{
    // The function-local static is built once, with thread-safe initialisation, and every call
    // returns the same shared object.
    static const auto format = std::make_shared<PluginUtility::OnOffParameterFormat>();
    return format;
}

} // namespace Toolkit::detail
