// play_meters_moved FIRST.png SECOND.png X Y WIDTH HEIGHT
// Compares the meter area (window pixels) of two captures of the editor taken while editor-host --play
// runs the plug-in: the meters follow the playing signal, so the two areas differ. Prints
// "meters moved ..." and exits 0, or "meters did not move ..." and exits 1.
#include "tests/gui_harness/GuiHarness.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: play_meters_moved FIRST.png SECOND.png X Y WIDTH HEIGHT\n");
        return 2;
    }
    const gui_harness::Picture first = gui_harness::Picture::loadPng(argv[1]);
    const gui_harness::Picture second = gui_harness::Picture::loadPng(argv[2]);
    if (!first.block || !second.block) {
        std::printf("meters did not move: a capture could not be read (%s, %s)\n", argv[1], argv[2]);
        return 1;
    }
    const int x = std::atoi(argv[3]), y = std::atoi(argv[4]), width = std::atoi(argv[5]), height = std::atoi(argv[6]);
    if (width <= 0 || height <= 0 || x + width > first.width() || y + height > first.height() ||
        first.width() != second.width() || first.height() != second.height()) {
        std::printf("meters did not move: the meter area %d, %d, %d x %d is not in both %d x %d captures\n", x, y, width,
                    height, first.width(), first.height());
        return 1;
    }
    long changed = 0;
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column)
            changed += first.at(column, row) != second.at(column, row);
    if (changed == 0) {
        std::printf("meters did not move: the meter areas of the two captures are the same\n");
        return 1;
    }
    std::printf("meters moved: %ld pixels of the meter area changed between the captures\n", changed);
    return 0;
}
