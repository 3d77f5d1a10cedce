/*
 * Hands out the embedded stage pack bytes as a read-only span.
 */
#include "resources/StagePack.h"

#include "common/utils/Embedded.h"

HQZ_DECLARE_EMBEDDED(stagePack);

namespace hqz::resources {

std::span<const uint8_t> stagePack()
{
    return HQZ_EMBEDDED(stagePack);
}

} // namespace hqz::resources
