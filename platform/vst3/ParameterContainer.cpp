/*
 * Keeps parameters in the order added and maps each id to its position, so at works by index and
 * find by id; both return null on a miss.
 */
#include "platform/vst3/ParameterContainer.h"

namespace Steinberg::Vst {

bool ParameterContainer::add(const ParameterInfo& info)
{
    // A duplicate id fails here and leaves both containers unchanged.
    if (!byId.emplace(info.id, entries.size()).second)
        return false;
    Parameter p;
    p.info = info;
    p.normalized = info.defaultNormalizedValue;
    entries.push_back(p);
    return true;
}

Parameter* ParameterContainer::at(int32 index)
{
    return index >= 0 && index < count() ? &entries[static_cast<std::size_t>(index)] : nullptr;
}

Parameter* ParameterContainer::find(ParamID id)
{
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : &entries[it->second];
}

} // namespace Steinberg::Vst
