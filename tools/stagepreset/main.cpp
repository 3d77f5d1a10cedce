// stagepreset: turns the table of factory stage positions into the system preset "init".
//   stagepreset <table file> <preset file>
// Exit codes: 0 written, 1 bad table or unwritable file, 2 usage.

#include "tools/stagepreset/PositionTable.h"
#include "tools/stagepreset/StagePlacement.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    using namespace hqz::stagepreset;
    if (argc != 3) {
        std::fprintf(stderr, "usage: stagepreset <table file> <preset file>\n");
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "stagepreset: cannot read \"%s\"\n", argv[1]);
            return 1;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const PositionTable table = parsePositionTable(text);
        const std::string preset = presetText(buildStageModel(table));
        // Written whole to a neighbour and renamed, so that a failed run never leaves half a preset.
        const std::string temporary = std::string(argv[2]) + ".part";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << preset;
            if (!out.flush()) {
                std::fprintf(stderr, "stagepreset: cannot write \"%s\"\n", temporary.c_str());
                return 1;
            }
        }
        if (std::rename(temporary.c_str(), argv[2]) != 0) {
            std::fprintf(stderr, "stagepreset: cannot write \"%s\"\n", argv[2]);
            return 1;
        }
        std::printf("stagepreset: %zu positions, default %d, %zu bytes\n", table.rows.size(), table.defaultIndex,
                    preset.size());
        return 0;
    } catch (const TableError& e) {
        std::fprintf(stderr, "stagepreset: %s: %s\n", argv[1], e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stagepreset: %s\n", e.what());
        return 1;
    }
}
