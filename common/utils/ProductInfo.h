#pragma once
// The product's identity as every host-facing descriptor, folder and log line spells it.

namespace hqz {

struct ProductInfo {
    static const char* name();          // "Tessaran Stage Reverb Lite"
    static const char* makerFolder();   // "HQZ"
    static const char* versionString(); // "1.1.592"
    static int versionMajor();
    static int versionMinor();
    static int versionPatch();
};

} // namespace hqz
