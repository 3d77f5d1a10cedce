#pragma once
// The readable table of factory stage positions (resources/presets/stage-positions.txt): one row per
// position, "index | title | pan | depth | width", '#' starts a comment line, blank lines are skipped.
// A '*' after one index marks the position a new instance shows.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hqz::stagepreset {

struct PositionRow
{
    int index = 0;
    std::string title;
    double pan = 0.0;   // -1 far left .. +1 far right, seen from the conductor
    double depth = 0.0; // 0 front edge .. 1 back of the stage
    double width = 0.0; // 0 .. 1, share of the stage
};

struct PositionTable
{
    std::vector<PositionRow> rows; // sorted by index; indices run 0 .. rows.size() - 1
    int defaultIndex = 0;
};

// A row that cannot be used: the message names the line.
struct TableError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Throws TableError for a malformed row, a value out of range, a repeated or missing index, an empty or
// repeated title, more than one default mark, or a table without rows.
PositionTable parsePositionTable(std::string_view text);

} // namespace hqz::stagepreset
