/*
 * Returns the product's identity from preprocessor macros. The version string is joined at compile
 * time from the three stringized numbers.
 */
#include "common/utils/ProductInfo.h"

// Two steps make the argument expand first, so HQZ_STR(HQZ_VERSION_MAJOR) gives its value rather
// than its name.
#define HQZ_STR2(x) #x
#define HQZ_STR(x) HQZ_STR2(x)

namespace hqz {

const char* ProductInfo::name() { return HQZ_PRODUCT_NAME; }
const char* ProductInfo::makerFolder() { return HQZ_MAKER_FOLDER; }
const char* ProductInfo::versionString()
{
    return HQZ_STR(HQZ_VERSION_MAJOR) "." HQZ_STR(HQZ_VERSION_MINOR) "." HQZ_STR(HQZ_VERSION_PATCH);
}
int ProductInfo::versionMajor() { return HQZ_VERSION_MAJOR; }
int ProductInfo::versionMinor() { return HQZ_VERSION_MINOR; }
int ProductInfo::versionPatch() { return HQZ_VERSION_PATCH; }

} // namespace hqz
