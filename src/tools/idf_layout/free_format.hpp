// The tools' own small formatter (they share no code with KELVARO): the free
// real form and the fixed header fields.
#pragma once

#include <cstdint>
#include <string>

namespace tools {

// Width of a real in the free real form.
inline constexpr int free_real_width = 15;

// The free real form: 15 characters, 6 significant digits (rounded). A rounded
// magnitude in [0.1, 1 000 000) is written in fixed notation right-aligned in
// 11 characters followed by 4 blanks (zero as "0.00000"); any other in the
// form [-]0.ddddddE+xx right-aligned in 15.
std::string free_real(double value);

// Fortran Fw.d: right-aligned, d decimals; a value too wide fills the field
// with asterisks.
std::string fixed_real(double value, int width, int decimals);

// Fortran Iw: right-aligned integer; too wide gives asterisks.
std::string fixed_int(std::int64_t value, int width);

}  // namespace tools
