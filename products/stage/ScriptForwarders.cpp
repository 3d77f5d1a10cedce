/*
 * Builds script text that defines, for each method name and argument count, a root-level function
 * of the same name calling that method on the named root object, with its arguments named a, b, c
 * and so on.
 */
#include "products/stage/ScriptForwarders.h"

namespace hqz::stage {

std::string buildRootForwarders(const std::string& rootName, const std::vector<std::pair<std::string, int>>& methods)
{
    static const char* const names[] = {"a", "b", "c", "d", "e", "f", "g"};
    std::string text;
    for (const auto& [method, arity] : methods) {
        // The count must lie in 0 to 7, because names holds seven letters; any other count throws
        // std::invalid_argument.
        if (arity < 0 || arity > 7)
            throw std::invalid_argument("A forwarder takes at most seven arguments");
        std::string arguments;
        for (int i = 0; i < arity; ++i)
            arguments += (i ? ", " : "") + std::string(names[i]);
        text += "function " + method + "(" + arguments + ") { return ::" + rootName + "." + method + "(" +
                arguments + "); }\n";
    }
    return text;
}

} // namespace hqz::stage
