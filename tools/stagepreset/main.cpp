// stagepreset: turns the table of factory stage positions into the system preset "init".
//   stagepreset <table file> <preset file> [<model file>]
// The model file, when named, receives the preset's data model in the binary archive form, which the
// plug-in embeds to have its factory model without reading JSON and base64 at run time.
// Exit codes: 0 written, 1 bad table or unwritable file, 2 usage.

#include "tools/stagepreset/PositionTable.h"
#include "tools/stagepreset/StagePlacement.h"

#include "common/utils/ValueTreeArchive.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    using namespace hqz::stagepreset;
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: stagepreset <table file> <preset file> [<model file>]\n");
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
        const hqz::ValueTree model = buildStageModel(table);
        const std::string preset = presetText(model);
        // Each file written whole to a neighbour and renamed, so that a failed run never leaves half a file.
        auto writeWhole = [](const std::string& path, const std::string& bytes) {
            const std::string temporary = path + ".part";
            {
                std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
                out << bytes;
                if (!out.flush()) {
                    std::fprintf(stderr, "stagepreset: cannot write \"%s\"\n", temporary.c_str());
                    return false;
                }
            }
            if (std::rename(temporary.c_str(), path.c_str()) != 0) {
                std::fprintf(stderr, "stagepreset: cannot write \"%s\"\n", path.c_str());
                return false;
            }
            return true;
        };
        if (!writeWhole(argv[2], preset))
            return 1;
        if (argc == 4 && !writeWhole(argv[3], hqz::ValueTreeArchive::toBinary(model)))
            return 1;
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
