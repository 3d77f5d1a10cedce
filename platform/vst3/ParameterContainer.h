#pragma once
// The parameters a controller shows the host: records in host order with a lookup by id, and the
// normalised value the host last set (for parameters whose value lives nowhere else). Filled on the main
// thread before the host asks for anything; titles may later be renamed in place.

#include "platform/vst3/Controller.h"

#include <unordered_map>
#include <vector>

namespace Steinberg::Vst {

struct Parameter {
    ParameterInfo info{};
    ParamValue normalized = 0.0;
};

class ParameterContainer {
public:
    void reserve(std::size_t count) { entries.reserve(count); byId.reserve(count); }
    // Adds a parameter; a second parameter with an id already listed is refused (false).
    bool add(const ParameterInfo& info);
    void clear() { entries.clear(); byId.clear(); }
    int32 count() const { return static_cast<int32>(entries.size()); }
    Parameter* at(int32 index);
    Parameter* find(ParamID id);

private:
    std::vector<Parameter> entries;
    std::unordered_map<ParamID, std::size_t> byId;
};

} // namespace Steinberg::Vst
