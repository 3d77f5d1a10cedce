/*
 * Bounded text copying, plus requestText, which runs a text request into a zeroed local buffer and
 * then copies the answer out.
 */
#include "toolkit_multiwindow/PluginInterface.h"

namespace Toolkit {

std::size_t copyText(const char* text, char* out, std::size_t size)
{
    if (out == nullptr || size == 0)
        return 0;
    std::size_t n = 0;
    if (text != nullptr) {
        for (; n + 1 < size && text[n] != '\0'; ++n)
            out[n] = text[n];
    }
    out[n] = '\0';
    return n;
}

bool PluginInterface::requestText(const char* name, char* out, std::size_t size)
{
    char answer[kRequestTextCapacity] = {};
    const bool known = name != nullptr && handleRequest(name, answer);
    // Forces a terminator in case the handler filled every byte of the buffer.
    answer[kRequestTextCapacity - 1] = '\0';
    copyText(known ? answer : "", out, size);
    return known;
}

} // namespace Toolkit
