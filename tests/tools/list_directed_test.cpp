/*
 * Checks how ListReader reads list-directed input. Each start_read begins a new record on the next
 * line, a record's reads may run over several lines, and start_read drops whatever its last line
 * still held. Commas and blanks separate values, "n*v" repeats a value, and text is cut to the
 * length asked for. A wrong kind of value or the end of the input throws ListReadError. The free
 * functions parse_int and parse_real take Fortran number forms, including a D exponent and an
 * exponent without a letter.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "asc_to_idf/list_directed.hpp"

namespace {

using tools::ListReader;
using tools::ListReadError;

TEST(ListDirected, EachReadStartsOnANewLineAndSkipsTheRestOfItsLastLine) {
    std::istringstream in("a 1 2 3\nb 4\n");
    ListReader r(in);
    r.start_read();
    EXPECT_EQ(r.read_text(20), "a");
    EXPECT_EQ(r.read_int(), 1);
    // The second record starts on line two, so the "2 3" left over on line one is never read.
    r.start_read();
    EXPECT_EQ(r.read_text(20), "b");
    EXPECT_EQ(r.read_int(), 4);
}

TEST(ListDirected, AReadContinuesOverLinesAndCommasSeparate) {
    std::istringstream in("1.5, 2\r\n\r\n  3e2 4d1 5 6\r\n7\r\n");
    ListReader r(in);
    std::vector<float> row(4);
    r.start_read();
    r.read_reals(row);
    // Four reals are taken across the comma, the blank line and the next line, so "4d1" is read as
    // 40; "5 6" stays unread on that line.
    EXPECT_EQ(row, (std::vector<float>{1.5f, 2.0f, 300.0f, 40.0f}));
    r.start_read();
    EXPECT_EQ(r.read_real(), 7.0f);  // "5 6" skipped
}

TEST(ListDirected, RepeatCounts) {
    std::istringstream in("3*-9999 1\n");
    ListReader r(in);
    std::vector<float> row(4);
    r.start_read();
    r.read_reals(row);
    // "3*-9999" gives three values of -9999, and the following "1" fills the fourth place.
    EXPECT_EQ(row, (std::vector<float>{-9999.0f, -9999.0f, -9999.0f, 1.0f}));
}

TEST(ListDirected, WrongKindsAndTheEndOfTheFileAreErrors) {
    {
        std::istringstream in("ncols 3.5\n");
        ListReader r(in);
        r.start_read();
        r.read_text(20);
        // 3.5 is not an integer, so the read throws rather than cutting it to 3.
        EXPECT_THROW(r.read_int(), ListReadError);
    }
    {
        std::istringstream in("1 2\n");
        ListReader r(in);
        std::vector<float> row(3);
        r.start_read();
        // The line gives only two of the three values, and the input then ends, so the read
        // throws.
        EXPECT_THROW(r.read_reals(row), ListReadError);
    }
    {
        std::istringstream in("x\n");
        ListReader r(in);
        r.start_read();
        EXPECT_THROW(r.read_real(), ListReadError);
    }
}

TEST(ListDirected, KeywordIsCutToItsLength) {
    std::istringstream in("abcdefghijklmnopqrstuvwxyz 5\n");
    ListReader r(in);
    r.start_read();
    // Only the first 20 letters are kept, but the whole word is consumed, so the next read finds
    // 5.
    EXPECT_EQ(r.read_text(20), "abcdefghijklmnopqrst");
    EXPECT_EQ(r.read_int(), 5);
}

TEST(ListDirected, NumberForms) {
    std::int32_t i = 0;
    EXPECT_TRUE(tools::parse_int("+12", i));
    EXPECT_EQ(i, 12);
    EXPECT_TRUE(tools::parse_int("-7", i));
    EXPECT_EQ(i, -7);
    EXPECT_FALSE(tools::parse_int("1.0", i));
    // The value is too large for 32 bits, so the parse fails.
    EXPECT_FALSE(tools::parse_int("99999999999", i));
    float f = 0;
    EXPECT_TRUE(tools::parse_real(".5", f));
    EXPECT_EQ(f, 0.5f);
    EXPECT_TRUE(tools::parse_real("1.", f));
    EXPECT_EQ(f, 1.0f);
    EXPECT_TRUE(tools::parse_real("+2.5E+1", f));
    EXPECT_EQ(f, 25.0f);
    EXPECT_TRUE(tools::parse_real("1.5D2", f));
    EXPECT_EQ(f, 150.0f);
    // A sign after the digits starts an exponent, so "1.5+2" is 1.5 times 10 to the 2nd, which is
    // 150.
    EXPECT_TRUE(tools::parse_real("1.5+2", f));
    EXPECT_EQ(f, 150.0f);
    EXPECT_TRUE(tools::parse_real("-9999", f));
    EXPECT_EQ(f, -9999.0f);
    EXPECT_FALSE(tools::parse_real("abc", f));
    EXPECT_FALSE(tools::parse_real("1.5x", f));
}

}  // namespace
