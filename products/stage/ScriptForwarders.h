#pragma once
// Root-level forwarders of a script object's methods: for each method a root function of the same name
// that calls the method on the root instance, so that GUI scripts may call either form. The texts and
// the registration error come from the script binding (toolkit_multiwindow/gui/ScriptBinding.h).

#include "toolkit_multiwindow/gui/ScriptBinding.h"

#include <string>
#include <utility>
#include <vector>

namespace hqz::stage {

// One line per method, e.g. for ("impulse_vm", {"removePosition", 1}):
// "function removePosition(a) { return ::impulse_vm.removePosition(a); }\n". Up to eight arguments (a..h).
inline std::string buildRootForwarders(const std::string& rootName,
                                       const std::vector<std::pair<std::string, int>>& methods)
{
    return Toolkit::rootForwarders(rootName, methods);
}

using ScriptRegistrationError = Toolkit::ScriptRegistrationError;

} // namespace hqz::stage
