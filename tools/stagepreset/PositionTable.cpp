/*
 * Parses the position table text line by line into rows, checking each row's five cells as it
 * reads them, then checks the whole table for repeated titles and for indices that must run from 0
 * without gaps, and returns the rows sorted by index. The helpers trim cells, split a line on '|',
 * read a bounded number, and throw TableError with the one-based line number in front of the
 * message. The per-line checks throw on the first bad row; the table-wide checks run only once
 * every row has been read. Nothing is kept between calls.
 */
#include "tools/stagepreset/PositionTable.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>

namespace hqz::stagepreset {
namespace {

std::string trim(std::string_view text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> splitCells(std::string_view line)
{
    std::vector<std::string> cells;
    size_t start = 0;
    for (;;) {
        const size_t bar = line.find('|', start);
        // Every '|' ends a cell, so a leading or trailing bar adds an empty cell: "a|b|" gives
        // three cells, the last one empty, and fails the five-cell check.
        cells.push_back(trim(line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start)));
        if (bar == std::string_view::npos)
            return cells;
        start = bar + 1;
    }
}

[[noreturn]] void fail(int line, const std::string& what)
{
    throw TableError("line " + std::to_string(line) + ": " + what);
}

double number(const std::string& cell, int line, const char* column, double low, double high)
{
    char* end = nullptr;
    const double value = std::strtod(cell.c_str(), &end);
    // strtod must consume the whole cell, so "0.5x", an empty cell, "inf" and "nan" are all
    // rejected as not a number.
    if (cell.empty() || end != cell.c_str() + cell.size() || !std::isfinite(value))
        fail(line, std::string(column) + " is not a number: \"" + cell + "\"");
    if (value < low || value > high)
        fail(line, std::string(column) + " " + cell + " is outside " + trim(std::to_string(low)) + " .. " +
                       trim(std::to_string(high)));
    return value;
}

} // namespace

PositionTable parsePositionTable(std::string_view text)
{
    constexpr int kMaxPositions = 1000;
    PositionTable table;
    std::vector<int> lines;
    bool defaultSeen = false;
    int lineNumber = 0;
    size_t start = 0;
    // The `<=` also reads a last line that has no newline; after the final segment `start` jumps
    // past the end to stop the loop. Text ending in '\n' yields one more empty line, which is
    // skipped.
    while (start <= text.size()) {
        const size_t newline = text.find('\n', start);
        const std::string_view raw = text.substr(start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
        start = newline == std::string_view::npos ? text.size() + 1 : newline + 1;
        ++lineNumber;
        const std::string line = trim(raw);
        if (line.empty() || line.front() == '#')
            continue;
        const auto cells = splitCells(line);
        if (cells.size() != 5)
            fail(lineNumber, "expected 5 cells \"index | title | pan | depth | width\", found " + std::to_string(cells.size()));
        PositionRow row;
        std::string indexCell = cells[0];
        // A marked index such as "3 *" is trimmed again after the star is removed, leaving "3".
        const bool isDefault = !indexCell.empty() && indexCell.back() == '*';
        if (isDefault)
            indexCell = trim(indexCell.substr(0, indexCell.size() - 1));
        // Four digits at most keeps atoi far from overflow; the limit below then rejects 1000 ..
        // 9999.
        if (indexCell.empty() || indexCell.size() > 4 ||
            !std::all_of(indexCell.begin(), indexCell.end(), [](unsigned char c) { return std::isdigit(c); }))
            fail(lineNumber, "index is not a whole number: \"" + cells[0] + "\"");
        row.index = std::atoi(indexCell.c_str());
        if (row.index >= kMaxPositions)
            fail(lineNumber, "index " + indexCell + " is too large");
        row.title = cells[1];
        if (row.title.empty())
            fail(lineNumber, "the title is empty");
        row.pan = number(cells[2], lineNumber, "pan", -1.0, 1.0);
        row.depth = number(cells[3], lineNumber, "depth", 0.0, 1.0);
        row.width = number(cells[4], lineNumber, "width", 0.0, 1.0);
        if (isDefault) {
            if (defaultSeen)
                fail(lineNumber, "a second position is marked as the default");
            defaultSeen = true;
            // With no starred row defaultIndex stays 0, which always exists once the table passes
            // the gap check.
            table.defaultIndex = row.index;
        }
        table.rows.push_back(std::move(row));
        lines.push_back(lineNumber);
    }
    if (table.rows.empty())
        throw TableError("the table has no positions");

    std::set<std::string> titles;
    for (size_t i = 0; i < table.rows.size(); ++i) {
        std::string folded = table.rows[i].title;
        std::transform(folded.begin(), folded.end(), folded.begin(), [](unsigned char c) { return std::tolower(c); });
        // Titles clash case-insensitively for ASCII letters: "Violins" and "violins" are the same
        // title, and the error names the later line.
        if (!titles.insert(folded).second)
            fail(lines[i], "the title \"" + table.rows[i].title + "\" is used twice");
    }
    std::vector<size_t> order(table.rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // The stable sort keeps equal indices in file order, so for a repeated index the error names
    // the line of the later copy.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return table.rows[a].index < table.rows[b].index; });
    std::vector<PositionRow> sorted;
    for (size_t k = 0; k < order.size(); ++k) {
        const PositionRow& row = table.rows[order[k]];
        // After sorting, slot k must hold index k. Indices 0, 1, 1, 2: at k = 2 the row has index
        // 1 < 2, a duplicate. Indices 0, 2: at k = 1 the row has index 2 > 1, so index 1 is
        // missing.
        if (row.index != static_cast<int>(k)) {
            if (row.index < static_cast<int>(k))
                fail(lines[order[k]], "index " + std::to_string(row.index) + " is used twice");
            throw TableError("index " + std::to_string(k) + " is missing: indices must run from 0 without gaps");
        }
        sorted.push_back(row);
    }
    table.rows = std::move(sorted);
    return table;
}

} // namespace hqz::stagepreset
