#include "hydro_results/result_text.hpp"

#include "frame/output_names.hpp"
#include "frame/text_format.hpp"

namespace kelvaro {

namespace {

long long whole(double v) { return static_cast<long long>(v); }

}  // namespace

std::string legend_row(std::string_view name, std::string_view unit, std::string_view description) {
    std::string line = "* ";
    append_text(line, name, 20);
    append_text(line, unit, 15);
    append_text(line, description, 50);
    return line;
}

std::string count_line(std::string_view head, long long count, std::string_view tail) {
    std::string line(head);
    append_int(line, count, 19);
    line += tail;
    return line;
}

std::string hectares_line(std::string_view head, double hectares, std::string_view tail) {
    std::string line(head);
    append_fixed(line, hectares, 19, 4);
    line += tail;
    return line;
}

std::string date_column(const DateRecord& date) {
    return zero_padded_number(whole(date.year), 4) + '-' + zero_padded_number(whole(date.month), 2) + '-' +
           zero_padded_number(whole(date.day), 2);
}

std::string time_column(const DateRecord& date) {
    return zero_padded_number(whole(date.hour), 2) + ':' + zero_padded_number(whole(date.minute), 2) + ':' +
           zero_padded_number(whole(date.second), 2);
}

void append_result_value(std::string& line, double value) {
    line += ',';
    append_fixed(line, value, kResultValueWidth, kResultValueDecimals);
}

}  // namespace kelvaro
