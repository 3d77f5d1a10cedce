// stagepack: writes the impulse-response pack of the synthetic scoring stage.
//   stagepack <output file> [--small] [--threads N]
// Prints the pack's size and the generation time.

#include "tools/stagepack/StagePackBuilder.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    using namespace hqz::stagepack;
    if (argc < 2) {
        std::fprintf(stderr, "usage: stagepack <output file> [--small] [--threads N]\n");
        return 2;
    }
    StagePackOptions options;
    // Options apply in order: --small replaces the whole options object, so a --threads given
    // before it is lost; give --threads after --small.
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--small") == 0) {
            options = StagePackOptions::small();
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            options.threads = static_cast<unsigned>(std::stoul(argv[++i]));
        } else {
            std::fprintf(stderr, "stagepack: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        const StagePack pack = buildStagePack(options);
        // The measured time covers building the pack only, not writing it.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::string path = argv[1];
        // The pack goes to a neighbouring ".part" file and is renamed over the target only after
        // fwrite and fclose both succeed, so a failed run never replaces an existing pack with
        // half a file; on failure the ".part" file stays behind.
        const std::string temporary = path + ".part";
        FILE* f = std::fopen(temporary.c_str(), "wb");
        if (!f || std::fwrite(pack.bytes.data(), 1, pack.bytes.size(), f) != pack.bytes.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "stagepack: cannot write %s\n", temporary.c_str());
            return 1;
        }
        if (std::rename(temporary.c_str(), path.c_str()) != 0) {
            std::fprintf(stderr, "stagepack: cannot rename to %s\n", path.c_str());
            return 1;
        }
        std::printf("stagepack: %zu impulses, %zu bytes in %.2f s\n", pack.records.size(), pack.bytes.size(), seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stagepack: %s\n", e.what());
        return 1;
    }
    return 0;
}
