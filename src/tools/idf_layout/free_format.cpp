/*
 * Formats numbers as fixed-width text in Fortran's manner. free_real chooses fixed or exponent
 * notation from the decimal exponent of the value after rounding to six significant digits.
 * fixed_real and fixed_int print at full precision. right_aligned pads every result to its width,
 * or replaces it with asterisks when it is too wide, and special writes NaN and the infinities for
 * both real forms.
 */
#include "idf_layout/free_format.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tools {

namespace {

std::string right_aligned(std::string_view text, int width) {
    // Text wider than the field is never cut: width 3 and "1234" give "***".
    if (static_cast<int>(text.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
    return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + std::string(text);
}

// NaN and infinities, as Fortran writes them.
std::string special(double value, int width) {
    if (std::isnan(value)) return right_aligned("NaN", width);
    const std::string_view sign = value < 0 ? "-" : "";
    std::string text = std::string(sign) + "Infinity";
    // "-Infinity" has 9 characters, so in a field of 8 it becomes "-Inf".
    if (static_cast<int>(text.size()) > width) text = std::string(sign) + "Inf";
    return right_aligned(text, width);
}

}  // namespace

std::string free_real(double value) {
    if (!std::isfinite(value)) return special(value, free_real_width);
    // -0.0 compares equal to 0.0, so it also gives "0.00000" without a sign.
    if (value == 0.0) return right_aligned("0.00000", 11) + "    ";

    // Six significant digits, rounded: d.ddddde±x gives the rounded magnitude.
    char mantissa[64];
    // Rounding first makes the exponent that of the rounded value: 999999.5 prints "1.00000e+06",
    // so exponent 6 picks the exponent form.
    std::snprintf(mantissa, sizeof mantissa, "%.5e", value);
    const char* e = mantissa;
    while (*e != 'e') ++e;
    const int exponent10 = std::atoi(e + 1);  // value ~ d.ddddd x 10^exponent10

    char text[64];
    if (exponent10 >= -1 && exponent10 <= 5) {
        // 0.1 <= rounded magnitude < 1 000 000: fixed with 6 significant digits.
        std::snprintf(text, sizeof text, "%#.*f", 5 - exponent10, value);
        return right_aligned(text, 11) + "    ";
    }
    // Exponent form [-]0.ddddddE±xx from the digits of d.ddddd.
    const bool negative = mantissa[0] == '-';
    const char* digits = mantissa + (negative ? 1 : 0);  // "d.ddddd"
    std::string out = negative ? "-0." : "0.";
    out += digits[0];
    // For 1.5e7 the mantissa is "1.50000e+07", giving "0.150000" and exponent 8, which is written
    // "0.150000E+08".
    out.append(digits + 2, 5);
    const int exponent = exponent10 + 1;
    const int magnitude = std::abs(exponent);
    char exp_text[16];
    if (magnitude <= 99)
        std::snprintf(exp_text, sizeof exp_text, "E%c%02d", exponent < 0 ? '-' : '+', magnitude);
    else  // Fortran drops the letter for a three-digit exponent
        std::snprintf(exp_text, sizeof exp_text, "%c%03d", exponent < 0 ? '-' : '+', magnitude);
    out += exp_text;
    return right_aligned(out, free_real_width);
}

std::string fixed_real(double value, int width, int decimals) {
    if (!std::isfinite(value)) return special(value, width);
    char text[512];
    const int n = std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // A failed snprintf, or a text that would not fit the 512-byte buffer, fills the field with
    // asterisks.
    if (n < 0 || n >= static_cast<int>(sizeof text)) return std::string(static_cast<std::size_t>(width), '*');
    return right_aligned(std::string_view(text, static_cast<std::size_t>(n)), width);
}

std::string fixed_int(std::int64_t value, int width) {
    return right_aligned(std::to_string(value), width);
}

}  // namespace tools
