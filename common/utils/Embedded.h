#pragma once
// Access to binary files embedded with the CMake helper hqz_embed(<target> <symbol> <file>).
//
//   HQZ_DECLARE_EMBEDDED(stagePack);
//   std::span<const unsigned char> bytes = HQZ_EMBEDDED(stagePack);
//
// The bytes live in read-only data for the life of the process; a zero byte follows them.

#include <cstddef>
#include <span>

#define HQZ_DECLARE_EMBEDDED(symbol)                          \
    extern "C" const unsigned char symbol##_start[];          \
    extern "C" const unsigned long long symbol##_size

#define HQZ_EMBEDDED(symbol) \
    (std::span<const unsigned char>(symbol##_start, static_cast<std::size_t>(symbol##_size)))
