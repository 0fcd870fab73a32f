/*
 * Tests fixed-width text output and number reading. The formatters write integer, fixed, general
 * and text fields of a set width and fill a field with asterisks when it cannot hold its value.
 * Edit descriptors such as f12.3 or i6 are parsed and applied by append_edit. The readers take
 * numbers from fixed columns, with implied decimals and blanks inside a field, and from free-form
 * words; LineReader yields a file's lines cut to a width. The fast paths for fixed text and for
 * short numbers are compared bit for bit with std::to_chars and std::from_chars over chosen edge
 * values and seeded random ones.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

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
    // 0.500 needs 5 characters, so in width 4 the leading zero is dropped; -.500 in width 5 works
    // the same way.
    EXPECT_EQ(format_fixed(0.5, 4, 3), ".500");
    EXPECT_EQ(format_fixed(-0.5, 5, 3), "-.500");
    // 12345.60 needs 8 characters, two more than the width of 6.
    EXPECT_EQ(format_fixed(12345.6, 6, 2), "******");
    EXPECT_EQ(format_fixed(0.0, 8, 3), "   0.000");
    // Decimals no buffer holds are asterisks, not a text run past its end.
    for (const int decimals : {2147483645, 2147483646, 2147483647}) {
        EXPECT_EQ(format_fixed(0.0, 12, decimals), "************") << decimals;
        EXPECT_EQ(format_fixed(-0.0, 12, decimals), "************") << decimals;
    }
}

TEST(Formatter, EditDescriptors) {
    struct Case {
        const char* designator;
        double value;
        const char* out;
    };
    // Designators match in either case. The i form drops the fraction toward zero, so 12.9 gives
    // 12 and -12.9 gives -12. f6.0 keeps the point, so 2.4 gives "2.".
    const Case cases[] = {
        {"f12.3", 1.5, "       1.500"}, {"F8.2", -9999, "-9999.00"}, {"i6", 12.9, "    12"},
        {"I6", -12.9, "   -12"},        {"i3", 12345, "***"},         {"f6.0", 2.4, "    2."},
    };
    for (const auto& c : cases) {
        std::string out;
        append_edit(out, parse_edit_descriptor(c.designator), c.value);
        EXPECT_EQ(out, c.out) << c.designator;
    }
    // A real designator needs a field wider than its decimals: the point
    // and the decimals alone fill one as wide.
    struct Read {
        const char* designator;
        char kind;
        int width;
        int decimals;
    };
    // A kind of 0, with width and decimals both 0, marks a refused designator. f12.11 fits,
    // because the point and 11 decimals fill 12. The largest pair accepted is width 2147483647
    // with 2147483646 decimals; 2147483647 decimals, or a count that overflows an int, is refused.
    const Read reads[] = {
        {"x12.3", 0, 0, 0},
        {"f", 0, 0, 0},
        {"f12.3", 'f', 12, 3},
        {"f12.11", 'f', 12, 11},
        {"f1.0", 'f', 1, 0},
        {"f12.12", 0, 0, 0},
        {"F4.9", 0, 0, 0},
        {"f1.1", 0, 0, 0},
        {"f12.2147483645", 0, 0, 0},
        {"f12.2147483647", 0, 0, 0},
        {"f12.2147483648", 0, 0, 0},
        {"f2147483647.2147483646", 'f', 2147483647, 2147483646},
        {"f2147483647.2147483647", 0, 0, 0},
        // Decimals are digits, never signed.
        {"f12.-1", 0, 0, 0},
        {"F8.-0", 0, 0, 0},
        {"f12.+1", 0, 0, 0},
        {"i6.-1", 0, 0, 0},
        {"f12.", 0, 0, 0},
    };
    for (const Read& r : reads) {
        const EditDescriptor d = parse_edit_descriptor(r.designator);
        EXPECT_EQ(d.kind, r.kind) << r.designator;
        EXPECT_EQ(d.width, r.width) << r.designator;
        EXPECT_EQ(d.decimals, r.decimals) << r.designator;
    }
}

// A field wider than the text pads it on the left. A narrower field keeps the first characters, so
// "abcdef" in 3 gives "abc".
TEST(Formatter, TextFieldsAreRightAlignedAndCutAtTheRight) {
    std::string out;
    append_text(out, "m+MSL", 8);
    append_text(out, "abcdef", 3);
    append_text(out, "xyz", 3);
    EXPECT_EQ(out, "   m+MSLabcxyz");
}

// 2, 0 and 1234567 print in F form with seven significant digits and four trailing blanks. 1e10
// and -0.01 take the E form, 0.1000000 times a power of ten.
TEST(Formatter, GeneralForm) {
    EXPECT_EQ(format_general(2.0, 15, 7), "   2.000000    ");
    EXPECT_EQ(format_general(0.0, 15, 7), "   0.000000    ");
    EXPECT_EQ(format_general(1234567.0, 15, 7), "   1234567.    ");
    EXPECT_EQ(format_general(1.0e10, 15, 7), "  0.1000000E+11");
    EXPECT_EQ(format_general(-0.01, 15, 7), " -0.1000000E-01");
}

// Columns count from 1. Blanks inside an integer field are skipped, so " 1 2 " reads 12, and a
// field that lies past the end of the line reads 0. Without a written point the implied decimals
// place one, so "12345" with 3 reads 12.345. A written point takes precedence, a D exponent reads
// like E, and a blank field ending in a carriage return reads 0.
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

// A field of one short number between blanks is read where it stands; it
// must read as the same field with its blanks taken out.
TEST(FieldReader, NumbersReadInPlaceAsSqueezed) {
    struct Case {
        const char* line;
        int column;
        int width;
        int implied_decimals;
        bool reads;
        double value;
        bool reads_as_int;  // the same field as an integer
        long long int_value;
    };
    // Column 11 with width 8 picks "   0.346" out of the first line. Only the field's own
    // characters count: in "  12.x" a width of 5 ends before the x, and in " 1 2-345" a width of 4
    // ends before the sign. "  1 5 " squeezes to 15, which 1 implied decimal makes 1.5. "1e2  "
    // reads 100, so the implied decimals leave a word with an exponent alone.
    const Case cases[] = {
        {"     625.0   0.346", 11, 8, 3, true, 0.346, false, 0},
        {"    -0.0\r", 1, 9, 3, true, -0.0, false, 0},
        {"\t 1234  ", 1, 8, 2, true, 12.34, true, 1234},
        {"  -1234", 1, 7, 2, true, -12.34, true, -1234},
        {"  12.x", 1, 5, 0, true, 12.0, false, 0},  // the x lies outside
        {"  15x", 1, 4, 0, true, 15.0, true, 15},
        // The next field follows at once: its digit or sign lies outside.
        {"  121234", 1, 4, 0, true, 12.0, true, 12},
        {" 1 2-345", 1, 4, 0, true, 12.0, true, 12},
        {" 1 2345", 1, 4, 0, true, 12.0, true, 12},
        {"  1.5", 3, 10, 0, true, 1.5, false, 0},  // the line ends inside
        {"  1. 5", 1, 6, 0, true, 1.5, false, 0},
        {"  - 5", 1, 5, 0, true, -5.0, true, -5},
        {"  1 5 ", 1, 6, 1, true, 1.5, true, 15},
        {"1e2  ", 1, 5, 3, true, 100.0, false, 0},
        {"  1.5x", 1, 6, 0, false, 0, false, 0},
        {"  15 x", 1, 6, 0, false, 0, false, 0},
        {"  -", 1, 3, 0, false, 0, false, 0},
        {"  .", 1, 3, 0, false, 0, false, 0},
        {"  1.2.", 1, 6, 0, false, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A failed read must leave the value as it was, which is why it starts at -7.25.
        double v = -7.25;
        ASSERT_EQ(read_real_field(c.line, c.column, c.width, c.implied_decimals, v), c.reads);
        // Bits are compared so that -0.0 can be told apart from 0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(c.reads ? c.value : -7.25));
        long long i = -77;
        ASSERT_EQ(read_int_field(c.line, c.column, c.width, i), c.reads_as_int);
        EXPECT_EQ(i, c.reads_as_int ? c.int_value : -77);
    }
}

// Plain decimals take a shorter way than words with an exponent; every word
// has the bits std::from_chars (std::strtod beyond its range) gives it.
// The fast path rounds the exact binary value half to even; std::to_chars
// is the reference for every value and every count of decimals.
TEST(Formatter, FixedTextIsThatOfToChars) {
    // Exact halves such as 0.125 and 2.5 test how ties round. 9007199254740993 is 2^53 + 1 and is
    // not a double. The two values ending in .5 lie near 2^52. Values near 2^63 and 2^64, and the
    // largest double, test long integer parts.
    std::vector<double> values = {0.0, -0.0, 0.125, 0.375, -0.125, 2.5, 3.5, -2.5, 0.5, 1.5, 0.005, 0.015, -0.001,
                                  1e-300, -4.9e-324, 2.2250738585072014e-308, 9007199254740993.0, 1e15, 123456.789,
                                  9.2e18, 9.3e18, -9.3e18, 1.8446744073709552e19, 1e22, 1e300,
                                  std::numeric_limits<double>::max(), 1.0 / 3.0, 2.0 / 3.0, 0.9999999999995,
                                  999999.9999995, 4503599627370495.5, 4503599627370496.5};
    // A fixed seed gives the same random values on every run.
    std::mt19937_64 random(11);
    for (int n = 0; n < 300000; ++n) {
        const std::uint64_t r = random();
        // Four kinds of value come in turn: any bit pattern, which may not be finite; multiples of
        // 1/1024 within about ±977, whose halves give ties; 53-bit integers scaled by 2^-110 to
        // 2^9; and thousandths within ±50000.
        switch (n % 4) {
            case 0: values.push_back(std::bit_cast<double>(r)); break;  // any bits
            case 1: values.push_back(static_cast<double>(static_cast<std::int64_t>(r % 2000001) - 1000000) / 1024.0); break;
            case 2: values.push_back(std::ldexp(static_cast<double>(r >> 11), static_cast<int>(r % 120) - 110)); break;
            default: values.push_back((static_cast<double>(r % 100000000) - 5e7) / 1000.0); break;
        }
    }
    char fast[400];
    char general[400];
    for (const double v : values) {
        // Each value is written with 0 to 14 decimals, and both the error code and the text must
        // match.
        for (int decimals = 0; decimals <= 14; ++decimals) {
            const auto a = fixed_chars(fast, fast + sizeof fast, v, decimals);
            const auto b = std::to_chars(general, general + sizeof general, v, std::chars_format::fixed, decimals);
            ASSERT_EQ(a.ec, b.ec) << v << " " << decimals;
            ASSERT_EQ(std::string(fast, a.ptr), std::string(general, b.ptr)) << std::bit_cast<std::uint64_t>(v);
        }
    }
    // Too little room is refused as std::to_chars refuses it.
    for (const double v : {0.125, -12.5, 1234.0}) {
        // Rooms of 0 to 7 characters are tried. "1234.000" needs 8, so every room refuses it,
        // while "0.125" fits from a room of 5.
        for (std::size_t room = 0; room < 8; ++room) {
            const auto a = fixed_chars(fast, fast + room, v, 3);
            const auto b = std::to_chars(general, general + room, v, std::chars_format::fixed, 3);
            ASSERT_EQ(a.ec, b.ec) << v << " " << room;
            if (a.ec == std::errc()) {
                ASSERT_EQ(std::string(fast, a.ptr), std::string(general, b.ptr));
            }
        }
    }
}

TEST(FreeForm, RealsHaveTheBitsOfFromChars) {
    std::vector<std::string> words = {"0", "-0", "-0.0", "+0.5", "5.", ".5", "9007199254740992", "9007199254740993",
                                      "0.1", "-2.675", "1234567890123456789", "12345678901234567890",
                                      "0.0000000000000000000001", "0.00000000000000000000001",
                                      "1.7976931348623157e308", "1e400", "-1e-400", "1d5", "2.5E-3", "4.9e-324"};
    std::mt19937_64 random(7);
    for (int n = 0; n < 200000; ++n) {
        std::string w;
        // A third of the words carry a sign, minus or plus.
        if (random() % 3 == 0) w += random() % 2 == 0 ? '-' : '+';
        const int digits = 1 + static_cast<int>(random() % 20);
        // The point goes before the digit at this index. An index of -1, or one equal to the digit
        // count, places no point.
        const int point = static_cast<int>(random() % static_cast<unsigned>(digits + 2)) - 1;  // -1: none
        for (int d = 0; d < digits; ++d) {
            if (d == point) w += '.';
            w += static_cast<char>('0' + random() % 10);
        }
        // A fifth of the words get an e or D exponent from -40 to 39.
        if (random() % 5 == 0) {
            w += random() % 2 == 0 ? 'e' : 'D';
            w += std::to_string(static_cast<int>(random() % 80) - 40);
        }
        words.push_back(w);
    }
    for (const std::string& w : words) {
        double v = 0;
        ASSERT_TRUE(parse_free_real_unbounded(w, v)) << w;
        // std::from_chars accepts neither a leading plus nor a D exponent, so the reference text
        // drops the plus and turns D into e.
        std::string text = w[0] == '+' ? w.substr(1) : w;
        for (char& c : text) {
            if (c == 'd' || c == 'D') c = 'e';
        }
        double expected = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), expected);
        // When from_chars reports the value out of range, std::strtod supplies the reference bits.
        if (r.ec == std::errc::result_out_of_range) expected = std::strtod(text.c_str(), nullptr);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(expected)) << w;
        // What overflows a double is no number; the rest reads alike.
        double bounded = 0;
        // parse_free_real refuses only the words whose value is not finite, and otherwise gives
        // the same bits as the unbounded parser.
        ASSERT_EQ(parse_free_real(w, bounded), std::isfinite(expected)) << w;
        if (std::isfinite(expected)) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(bounded), std::bit_cast<std::uint64_t>(v)) << w;
        }
    }
}

// The quick path takes the short decimals whose digits and power of ten are
// exact doubles, and only those; whatever it takes has std::from_chars's
// bits, and a word that does not read leaves the value as it was.
TEST(FreeForm, ShortNumbersTakeTheQuickPathUpToItsEdges) {
    struct Real {
        const char* word;
        bool quick;
        bool reads;
    };
    // The quick path takes at most 19 digits with a value of at most 2^53, and no exponent.
    // 9007199254740993 is one past 2^53, and twenty digits go the slow way even when they are
    // leading zeros. Blanks, commas, doubled signs and a second point make a word unreadable.
    const Real reals[] = {
        {"0.3002", true, true},
        {"-0.0", true, true},
        {"+12.50", true, true},
        {"2.", true, true},
        {"-.5", true, true},
        {"0.1", true, true},
        {"2.675", true, true},
        {"123456.789", true, true},
        {"9007199254740992", true, true},        // 2^53
        {"900719925474099.2", true, true},       // its digits 2^53
        {"0.000000000000000001", true, true},    // 19 digits
        {"0000000000000000001", true, true},     // 19 digits
        {"1.000000000000000", true, true},       // no fraction
        {"9007199254740993", false, true},       // 2^53 + 1
        {"900719925474099.3", false, true},
        {"4503599627370495.5", false, true},
        {"0.0000000000000000001", false, true},  // 20 digits
        {"00000000000000000001", false, true},
        {"1.5e3", false, true},
        {"-2E-3", false, true},
        {"", false, false},
        {"-", false, false},
        {"+", false, false},
        {".", false, false},
        {"-.", false, false},
        {"1.5x", false, false},
        {"1,5", false, false},
        {"1.2.3", false, false},
        {"--1", false, false},
        {"+-1", false, false},
        {" 1", false, false},
        {"1 ", false, false},
    };
    for (const Real& c : reals) {
        SCOPED_TRACE(c.word);
        const std::string_view w = c.word;
        double quick = 0;
        // scan_short_decimal returns where it stopped, so the quick path took the word only if
        // that point is the word's end.
        EXPECT_EQ(scan_short_decimal(w.data(), w.data() + w.size(), quick) == w.data() + w.size(), c.quick);
        double v = -7.25;
        ASSERT_EQ(parse_free_real_unbounded(w, v), c.reads);
        if (!c.reads) {
            EXPECT_EQ(v, -7.25);
            continue;
        }
        const std::string_view text = w[0] == '+' ? w.substr(1) : w;
        double expected = 0;
        ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), expected).ec, std::errc());
        EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(expected));
        if (c.quick) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(quick), std::bit_cast<std::uint64_t>(expected));
        }
    }

    struct Int {
        const char* word;
        bool quick;
        bool reads;
        long long value;
    };
    // The integer quick path takes up to 18 digits. The long long limits and long runs of leading
    // zeros read the slow way, and 9223372036854775808, one past the maximum, fails.
    const Int ints[] = {
        {"123", true, true, 123},
        {"+5", true, true, 5},
        {"-0", true, true, 0},
        {"-999999999999999999", true, true, -999999999999999999},  // 18 digits
        {"9223372036854775807", false, true, std::numeric_limits<long long>::max()},
        {"-9223372036854775808", false, true, std::numeric_limits<long long>::min()},
        {"0000000000000000000042", false, true, 42},
        {"9223372036854775808", false, false, 0},
        {"", false, false, 0},
        {"-", false, false, 0},
        {"+-5", false, false, 0},
        {"-+5", false, false, 0},
        {"12a", false, false, 0},
        {"1.0", false, false, 0},
    };
    for (const Int& c : ints) {
        SCOPED_TRACE(c.word);
        const std::string_view w = c.word;
        long long quick = 0;
        EXPECT_EQ(scan_short_int(w.data(), w.data() + w.size(), quick) == w.data() + w.size(), c.quick);
        long long v = -77;
        ASSERT_EQ(parse_free_int(w, v), c.reads);
        EXPECT_EQ(v, c.reads ? c.value : -77);
        if (c.quick) {
            EXPECT_EQ(quick, c.value);
        }
    }
}

// "1e" has no exponent digits and is refused; a lone point is not a number.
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
    // Blanks, commas and tabs separate the words, and the call returns how many values it read.
    EXPECT_EQ(read_free_reals(" 1, 2.5\t3 ", values, 3), 3);
    EXPECT_DOUBLE_EQ(values[2], 3.0);
    // Reading stops at the first word that is not a number, so "1 x 3" yields only 1.
    EXPECT_EQ(read_free_reals("1 x 3", values, 3), 1);
    long long one = 0;
    EXPECT_FALSE(parse_free_int("+-5", one));
    EXPECT_TRUE(parse_free_int("+5", one));
    long long ints[2] = {};
    EXPECT_EQ(read_free_ints("8,-9999", ints, 2), 2);
    EXPECT_EQ(ints[1], -9999);
}

// A LineReader built with 6 cuts each line to its first 6 characters and drops the carriage return
// before a newline. A last line without a newline is still returned, and line_number counts the
// lines read so far.
TEST(LineReader, CarriageReturnsAndCuts) {
    std::FILE* fp = std::tmpfile();
    std::fputs("first\r\nsecond line\nthird", fp);
    std::rewind(fp);
    LineReader reader(fp, 6);
    std::string line;
    ASSERT_EQ(reader.next(line), LineStatus::ok);
    EXPECT_EQ(line, "first");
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
