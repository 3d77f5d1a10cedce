#pragma once
// The embedded impulse-response pack of the stage (generated at build time). The bytes live in read-only
// data for the life of the process.

#include <cstdint>
#include <span>

namespace hqz::resources {

std::span<const uint8_t> stagePack();

} // namespace hqz::resources
