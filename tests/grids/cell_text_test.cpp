#include "grids/cell_text.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kelvaro
