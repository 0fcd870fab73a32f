#include "grids/cell_text.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "frame/text_format.hpp"

namespace kelvaro {
namespace {

// The text of one cell, through the buffered writer and through the string
// one: both must give the designator's field, with a blank before a field
// that fills its width (not at a row's start) and the full value where the
// field would be asterisks.
TEST(CellText, TheBufferedWriterGivesTheFormattersText) {
    struct Case {
        const char* designator;
        double value;
        bool first_in_row;
        const char* text;
    };
    const std::vector<Case> cases{
        {"f6.0", 2.0, true, "    2."},
        {"f6.0", 2.0, false, "    2."},
        {"f6.0", -37.6, false, "  -38."},
        {"f6.2", 123.45, true, "123.45"},
        {"f6.2", 123.45, false, " 123.45"},
        {"f6.2", 1.005, false, "  1.00"},
        {"f4.3", 0.5, true, ".500"},
        {"f4.3", 0.5, false, " .500"},
        {"f6.2", 123456.78, true, "123456.78"},
        {"f6.2", 123456.78, false, " 123456.78"},
        {"f6.2", -0.0, false, " -0.00"},
        {"f8.2", -9999.0, true, "-9999.00"},
        {"f8.2", -9999.0, false, " -9999.00"},
        {"f10.3", -9999.0, false, " -9999.000"},
        {"f40.1", 2.5, true, "                                     2.5"},
        // As many decimals as a field can show: the point and the decimals fill it.
        {"f12.11", 0.5, false, " .50000000000"},
        {"f12.11", -0.0, true, "-0"},
        {"f12.11", 2.5, true, "2.5"},
        {"f32.31", 0.25, true, ".2500000000000000000000000000000"},
        {"f33.32", 0.25, false, " .25000000000000000000000000000000"},
        {"i6", 2.7, true, "     2"},
        {"i6", -2.7, false, "    -2"},
        {"i6", -9999.0, false, " -9999"},
        {"i5", -9999.0, true, "-9999"},
        {"i5", -9999.0, false, " -9999"},
        {"i3", 12345.0, false, " 12345"},
    };
    for (const Case& k : cases) {
        const EditDescriptor d = parse_edit_descriptor(k.designator);
        ASSERT_NE(d.kind, 0) << k.designator;

        std::string appended;
        append_cell(appended, d, k.value, k.first_in_row);
        EXPECT_EQ(appended, k.text) << k.designator << " " << k.value << " first " << k.first_in_row;

        std::string buffer(cell_text_bound(d), '#');
        std::string scratch;
        char* end = put_cell(buffer.data(), CellFormat(d), k.value, k.first_in_row, scratch);
        EXPECT_EQ(std::string(buffer.data(), end), k.text) << k.designator << " " << k.value << " first " << k.first_in_row;

        // Where the field fits, it is the system formatter's field.
        std::string field;
        append_edit(field, d, k.value);
        if (field.find('*') == std::string::npos) {
            const bool blank = !k.first_in_row && field.front() != ' ';
            EXPECT_EQ((blank ? " " : "") + field, k.text) << k.designator << " " << k.value;
        }
    }
}

// The field a cell of `d` holds, worked out from std::to_chars alone: its
// fixed text, blanks before it, a blank before a full field after another
// one, the zero before the point dropped when only that makes it fit, and
// the shortest text of the value when nothing does.
std::string field_from_to_chars(const EditDescriptor& d, double value, bool first_in_row) {
    char text[400];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, d.decimals);
    std::string t(text, r.ptr);
    if (d.decimals == 0) t += '.';
    const auto width = static_cast<std::size_t>(d.width);
    if (t.size() == width + 1 && t.starts_with("0.")) t.erase(0, 1);
    if (t.size() == width + 1 && t.starts_with("-0.")) t.erase(1, 1);
    if (t.size() < width) return std::string(width - t.size(), ' ') + t;
    if (t.size() > width) {
        const auto s = std::to_chars(text, text + sizeof text, value);
        t.assign(text, s.ptr);
    }
    return (first_in_row ? "" : " ") + t;
}

// The edges of the ways a cell's text is made: zero of either sign and the
// values that round to it, ties, the digits of each power of ten on either
// side of it, texts one short of their field, filling it and one too long,
// no decimals, the widest field written without the formatter.
TEST(CellText, EveryWayToACellsTextGivesThatOfToChars) {
    std::vector<double> values = {0.0,  -0.0,   1e-300, -1e-300, -4e-7, -4.9999999e-7, -5e-7,  -5.0000001e-7,
                                  0.5,  -0.5,   1.5,    2.5,     0.125, 9.995,         -9.995, 0.005,
                                  0.015, 99.5,  9.5,    -9999.0, 625.0, 1.0,           -1.0,   123456.789};
    for (int k = -13; k <= 19; ++k) {
        const double p = std::pow(10.0, k);
        for (const double v : {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300), p - 0.5, p + 0.5}) {
            values.push_back(v);
            values.push_back(-v);
        }
    }
    for (const char* designator : {"f14.6", "f14.2", "f12.3", "f6.0", "f1.0", "f3.1", "f8.7", "f9.0", "f32.12",
                                   "f32.0", "f31.7", "f20.12", "i6", "i1"}) {
        const EditDescriptor d = parse_edit_descriptor(designator);
        const CellFormat format(d);
        for (const double v : values) {
            for (const bool first : {true, false}) {
                std::string buffer(cell_text_bound(d), '#');
                std::string scratch;
                const std::string put(buffer.data(), put_cell(buffer.data(), format, v, first, scratch));
                std::string appended;
                append_cell(appended, d, v, first);
                EXPECT_EQ(put, appended) << designator << " " << v << " first " << first;
                if (d.kind == 'f') {
                    EXPECT_EQ(put, field_from_to_chars(d, v, first)) << designator << " " << v << " first " << first;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kelvaro
