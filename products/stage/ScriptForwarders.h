#pragma once
// Root-level forwarders of a script object's methods: for each method a root function of the same name
// that calls the method on the root instance, so that GUI scripts may call either form.
// Pure functions; the script binding compiles and runs the text.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace hqz::stage {

// One line per method, e.g. for ("impulse_vm", {"removePosition", 1}):
// "function removePosition(a) { return ::impulse_vm.removePosition(a); }\n". Up to seven arguments (a..g).
std::string buildRootForwarders(const std::string& rootName, const std::vector<std::pair<std::string, int>>& methods);

// What a registration throws when its forwarder text does not compile or run.
class ScriptRegistrationError : public std::runtime_error {
public:
    explicit ScriptRegistrationError(const std::string& className)
        : std::runtime_error("Method to root function script execution for class " + className + " failed!")
    {
    }
};

} // namespace hqz::stage
