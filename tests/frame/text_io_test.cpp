#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "frame/text_format.hpp"
#include "frame/text_input.hpp"

namespace kelvaro {
namespace {

TEST(Formatter, IntegersAndFixedReals) {
    EXPECT_EQ(format_int(29, 4), "  29");
    EXPECT_EQ(format_int(-1, 4), "  -1");
    EXPECT_EQ(format_int(12345, 4), "****");
    EXPECT_EQ(format_fixed(3.14159, 12, 3), "       3.142");
    EXPECT_EQ(format_fixed(-0.5, 6, 2), " -0.50");
    EXPECT_EQ(format_fixed(0.5, 4, 3), ".500");
    EXPECT_EQ(format_fixed(-0.5, 5, 3), "-.500");
    EXPECT_EQ(format_fixed(12345.6, 6, 2), "******");
    EXPECT_EQ(format_fixed(0.0, 8, 3), "   0.000");
}

TEST(Formatter, EditDescriptors) {
    struct Case {
        const char* designator;
        double value;
        const char* out;
    };
    const Case cases[] = {
        {"f12.3", 1.5, "       1.500"}, {"F8.2", -9999, "-9999.00"}, {"i6", 12.9, "    12"},
        {"I6", -12.9, "   -12"},        {"i3", 12345, "***"},         {"f6.0", 2.4, "    2."},
    };
    for (const auto& c : cases) {
        std::string out;
        append_edit(out, parse_edit_descriptor(c.designator), c.value);
        EXPECT_EQ(out, c.out) << c.designator;
    }
    EXPECT_EQ(parse_edit_descriptor("x12.3").kind, 0);
    EXPECT_EQ(parse_edit_descriptor("f").kind, 0);
    EXPECT_EQ(parse_edit_descriptor("f12.3").width, 12);
}

TEST(Formatter, TextFieldsAreRightAlignedAndCutAtTheRight) {
    std::string out;
    append_text(out, "m+MSL", 8);
    append_text(out, "abcdef", 3);
    append_text(out, "xyz", 3);
    EXPECT_EQ(out, "   m+MSLabcxyz");
}

TEST(Formatter, GeneralForm) {
    EXPECT_EQ(format_general(2.0, 15, 7), "   2.000000    ");
    EXPECT_EQ(format_general(0.0, 15, 7), "   0.000000    ");
    EXPECT_EQ(format_general(1234567.0, 15, 7), "   1234567.    ");
    EXPECT_EQ(format_general(1.0e10, 15, 7), "  0.1000000E+11");
    EXPECT_EQ(format_general(-0.01, 15, 7), " -0.1000000E-01");
}

TEST(FieldReader, FixedColumns) {
    long long i = -1;
    double r = -1;
    EXPECT_TRUE(read_int_field("   12  7", 1, 5, i));
    EXPECT_EQ(i, 12);
    EXPECT_TRUE(read_int_field(" 1 2 ", 1, 5, i));
    EXPECT_EQ(i, 12);
    EXPECT_TRUE(read_int_field("ab", 5, 5, i));
    EXPECT_EQ(i, 0);
    EXPECT_FALSE(read_int_field("  1x ", 1, 5, i));
    EXPECT_FALSE(read_int_field("  1.5", 1, 5, i));
    EXPECT_TRUE(read_real_field("12345", 1, 5, 3, r));
    EXPECT_DOUBLE_EQ(r, 12.345);
    EXPECT_TRUE(read_real_field("1.5  ", 1, 5, 3, r));
    EXPECT_DOUBLE_EQ(r, 1.5);
    EXPECT_TRUE(read_real_field("1D2  ", 1, 5, 3, r));
    EXPECT_DOUBLE_EQ(r, 100.0);
    EXPECT_TRUE(read_real_field("   \r", 1, 5, 3, r));
    EXPECT_DOUBLE_EQ(r, 0.0);
    EXPECT_FALSE(read_real_field("1.2.3", 1, 5, 0, r));
}

TEST(FreeForm, NumbersAndRecords) {
    double v = 0;
    EXPECT_TRUE(parse_free_real("-1.5e3", v));
    EXPECT_DOUBLE_EQ(v, -1500);
    EXPECT_TRUE(parse_free_real("+.5", v));
    EXPECT_TRUE(parse_free_real("2.", v));
    EXPECT_TRUE(parse_free_real("1d-2", v));
    EXPECT_DOUBLE_EQ(v, 0.01);
    EXPECT_FALSE(parse_free_real(".", v));
    EXPECT_FALSE(parse_free_real("1e", v));
    EXPECT_FALSE(parse_free_real("abc", v));
    double values[3] = {};
    EXPECT_EQ(read_free_reals(" 1, 2.5\t3 ", values, 3), 3);
    EXPECT_DOUBLE_EQ(values[2], 3.0);
    EXPECT_EQ(read_free_reals("1 x 3", values, 3), 1);
    long long one = 0;
    EXPECT_FALSE(parse_free_int("+-5", one));
    EXPECT_TRUE(parse_free_int("+5", one));
    long long ints[2] = {};
    EXPECT_EQ(read_free_ints("8,-9999", ints, 2), 2);
    EXPECT_EQ(ints[1], -9999);
}

TEST(LineReader, CarriageReturnsCutsAndStepBack) {
    std::FILE* fp = std::tmpfile();
    std::fputs("first\r\nsecond line\nthird", fp);
    std::rewind(fp);
    LineReader reader(fp, 6);
    std::string line;
    ASSERT_EQ(reader.next(line), LineStatus::ok);
    EXPECT_EQ(line, "first");
    ASSERT_EQ(reader.next(line), LineStatus::ok);
    EXPECT_EQ(line, "second");
    reader.step_back();
    ASSERT_EQ(reader.next(line), LineStatus::ok);
    EXPECT_EQ(line, "second");
    EXPECT_EQ(reader.line_number(), 2);
    ASSERT_EQ(reader.next(line), LineStatus::ok);
    EXPECT_EQ(line, "third");
    EXPECT_EQ(reader.next(line), LineStatus::end);
    std::fclose(fp);
}

}  // namespace
}  // namespace kelvaro
