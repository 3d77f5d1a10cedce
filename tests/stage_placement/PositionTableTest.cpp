// The table the factory preset is generated from: malformed rows are refused with the line named, and
// the repository's own table reads as the stage the editor shows.

#include "tools/stagepreset/PositionTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using hqz::stagepreset::parsePositionTable;
using hqz::stagepreset::TableError;

// The rows appear out of order in the text and come back ordered by index. Comment and blank lines
// are skipped, and a '*' after an index marks the default. The cells are index, title, pan, depth
// and width.
TEST(PositionTable, ReadsRowsInIndexOrderWithTheDefaultMark)
{
    const auto table = parsePositionTable("# comment\n\n1 | Right | 0.5 | 0.2 | 0.1\n0* | Left | -0.5 | 0 | 1\n");
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0].title, "Left");
    EXPECT_DOUBLE_EQ(table.rows[0].pan, -0.5);
    EXPECT_DOUBLE_EQ(table.rows[1].depth, 0.2);
    EXPECT_EQ(table.defaultIndex, 0);
}

// Each text must throw TableError whose message contains the fragment. The check is a substring
// search, so text after the fragment, such as the allowed range, is not pinned.
TEST(PositionTable, RefusesMalformedTables)
{
    struct Case
    {
        const char* text;
        const char* message;
    };
    // The cases cover the cell count, the index form, an empty title, pan and width ranges, a NaN
    // depth, a second default mark, a title repeated in another case, a repeated index and a gap.
    // The last two messages name no line.
    const Case cases[] = {
        {"", "no positions"},
        {"0 | A | 0 | 0\n", "line 1: expected 5 cells"},
        {"x | A | 0 | 0 | 0\n", "line 1: index is not a whole number"},
        {"-1 | A | 0 | 0 | 0\n", "line 1: index is not a whole number"},
        {"0 |  | 0 | 0 | 0\n", "line 1: the title is empty"},
        {"0 | A | 1.5 | 0 | 0\n", "line 1: pan 1.5 is outside"},
        {"0 | A | 0 | nan | 0\n", "line 1: depth is not a number"},
        {"0 | A | 0 | 0 | -0.1\n", "line 1: width -0.1 is outside"},
        {"0* | A | 0 | 0 | 0\n1* | B | 0 | 0 | 0\n", "line 2: a second position is marked"},
        {"0 | A | 0 | 0 | 0\n1 | a | 0 | 0 | 0\n", "line 2: the title \"a\" is used twice"},
        {"0 | A | 0 | 0 | 0\n0 | B | 0 | 0 | 0\n", "index 0 is used twice"},
        {"0 | A | 0 | 0 | 0\n2 | B | 0 | 0 | 0\n", "index 1 is missing"},
    };
    for (const Case& c : cases) {
        try {
            parsePositionTable(c.text);
            // Reached only when parsing returns. An exception of any other type escapes the loop
            // and fails the test.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const TableError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(PositionTable, TheFactoryTableNamesTheEditorsSections)
{
    // HQZ_STAGE_POSITIONS_TABLE comes from the build as the path of the table file.
    std::ifstream in(HQZ_STAGE_POSITIONS_TABLE);
    ASSERT_TRUE(in);
    const auto table = parsePositionTable(std::string(std::istreambuf_iterator<char>(in), {}));
    // These 37 rows match the 37 sections the placement tests expect.
    ASSERT_EQ(table.rows.size(), 37u);
    EXPECT_EQ(table.rows[0].title, "Violin I");
    EXPECT_EQ(table.rows[28].title, "Front Center");
    EXPECT_EQ(table.rows[36].title, "Mallets");
}

} // namespace
