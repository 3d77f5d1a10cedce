/*
 * Exposes the two embedded resources as string views that reinterpret their bytes as characters in
 * place; the views stay valid for the life of the process.
 */
#include "resources/FactoryPresets.h"

#include "common/utils/Embedded.h"

HQZ_DECLARE_EMBEDDED(initPreset);
HQZ_DECLARE_EMBEDDED(initModel);

namespace hqz::resources {

std::string_view initPreset()
{
    const auto bytes = HQZ_EMBEDDED(initPreset);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string_view initModel()
{
    const auto bytes = HQZ_EMBEDDED(initModel);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace hqz::resources
