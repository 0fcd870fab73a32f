#include <gtest/gtest.h>

#include "idf_layout/free_format.hpp"

namespace {

struct FreeCase {
    double value;
    const char* field;
};

// The Part's seven examples, then the boundary magnitudes.
const FreeCase free_cases[] = {
    {12.5, "    12.5000    "},
    {0.5, "   0.500000    "},
    {-9999, "   -9999.00    "},
    {155000, "    155000.    "},
    {0, "    0.00000    "},
    {1234567, "   0.123457E+07"},
    {0.05, "   0.500000E-01"},
    // 0.1 is the smallest fixed magnitude, below it the exponent form.
    {0.1, "   0.100000    "},
    {0.099999, "   0.999990E-01"},
    {0.09999996, "   0.100000    "},  // rounds up to 0.1: fixed
    // 1 000 000 is the first exponent magnitude.
    {999999, "    999999.    "},
    {999999.4, "    999999.    "},
    {999999.6, "   0.100000E+07"},  // rounds up to 1 000 000: exponent
    {1000000, "   0.100000E+07"},
    // Negative values.
    {-0.1, "  -0.100000    "},
    {-12.5, "   -12.5000    "},
    {-999999, "   -999999.    "},
    {-1000000, "  -0.100000E+07"},
    {-0.05, "  -0.500000E-01"},
    {-1.0e10, "  -0.100000E+11"},
    {1.0e10, "   0.100000E+11"},
    {1, "    1.00000    "},
    {3.5, "    3.50000    "},
    {1.0e-20, "   0.100000E-19"},
};

TEST(FreeRealForm, TableOfExamplesAndBoundaries) {
    for (const auto& c : free_cases) {
        const std::string field = tools::free_real(c.value);
        EXPECT_EQ(field, c.field) << "value " << c.value;
        EXPECT_EQ(field.size(), 15u) << "value " << c.value;
    }
}

TEST(FreeRealForm, FourByteRealsAreWrittenFromTheirExactValue) {
    EXPECT_EQ(tools::free_real(0.1f), "   0.100000    ");
    EXPECT_EQ(tools::free_real(463000.0f), "    463000.    ");
    EXPECT_EQ(tools::free_real(1.0e10f), "   0.100000E+11");
}

TEST(FixedFields, RealTenWideTwoDecimals) {
    EXPECT_EQ(tools::fixed_real(155000, 10, 2), " 155000.00");
    EXPECT_EQ(tools::fixed_real(-9999, 10, 2), "  -9999.00");
    EXPECT_EQ(tools::fixed_real(25, 10, 2), "     25.00");
    EXPECT_EQ(tools::fixed_real(9999999.99, 10, 2), "9999999.99");
    // A coordinate of 10 000 000 or more does not fit: ten asterisks.
    EXPECT_EQ(tools::fixed_real(10000000, 10, 2), "**********");
    EXPECT_EQ(tools::fixed_real(-1000000, 10, 2), "**********");
}

TEST(FixedFields, IntegerTenWide) {
    EXPECT_EQ(tools::fixed_int(2, 10), "         2");
    EXPECT_EQ(tools::fixed_int(-2147483647, 10), "**********");
    EXPECT_EQ(tools::fixed_int(2147483647, 10), "2147483647");
}

}  // namespace
