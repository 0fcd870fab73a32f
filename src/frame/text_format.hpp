// Text out: every fixed-width number of every output goes through here.
// Formats into a caller's buffer, so a hot loop allocates nothing.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kelvaro {

// The text std::to_chars gives for `value` in fixed notation with
// `decimals` decimals, byte for byte (the exact binary value rounded half to
// even), into [first, last). Values of the usual sizes take an integer path
// several times faster than the general one, which takes the rest.
std::to_chars_result fixed_chars(char* first, char* last, double value, int decimals);
// fixed_chars's integer path in two steps, for a writer that places the
// text itself: fixed_parts takes the value apart (false for a value the
// integer path does not take), put_fixed_parts writes its `length`
// characters so that they end at `end`. Both are inline, so that a loop over
// many cells does without a call a cell.
struct FixedParts {
    bool negative = false;
    std::uint64_t scaled = 0;  // |value| * 10^decimals, rounded half to even
    int length = 0;            // of the text
};

namespace fixed_detail {

// Up to 10^19, the most a std::uint64_t holds.
inline constexpr auto kPowersOfTen = [] {
    std::array<std::uint64_t, 20> powers{1};
    for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = powers[k - 1] * 10;
    return powers;
}();
inline constexpr int kMostFastDecimals = 12;

// "00" to "99": two digits a division instead of one.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The digits of x (1 for 0), from its bit width: the one power of ten that
// width may straddle settles it, with no loop over the digits. (x | 1 has
// the digits of x, as 10^k - 1 is odd, and 0 gets 1.)
inline int decimal_digits(std::uint64_t x) {
    x |= 1;
    const int guess = (static_cast<int>(std::bit_width(x)) * 1233) >> 12;  // bit width * log10(2), rounded down
    return guess + (x >= kPowersOfTen[guess] ? 1 : 0);
}

inline void put_pair(char*& p, std::uint64_t& x) {
    const auto pair = static_cast<std::size_t>(x % 100);
    x /= 100;
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * pair, 2);
}

}  // namespace fixed_detail

// |value| * 10^decimals rounded half to even, in `scaled`, for finite values
// below 2^63 in magnitude with few decimals whose result fits 64 bits; false
// for the others. |value| * 10^d = m * 10^d * 2^e is formed exactly in 128
// bits, so the rounding is that of the exact binary value, as the general
// path rounds.
inline bool exact_scaled(double value, int decimals, bool& negative, std::uint64_t& scaled) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0x7ff || biased > 1023 + 62 || decimals < 0 || decimals > fixed_detail::kMostFastDecimals) return false;
    int e = biased - 1075;
    if (biased == 0) {
        e = -1074;
    } else {
        m |= std::uint64_t{1} << 52;
    }
    unsigned __int128 n = static_cast<unsigned __int128>(m) * fixed_detail::kPowersOfTen[decimals];  // below 2^93
    if (e >= 0) {
        n <<= e;  // e <= 10 here, so below 2^103
    } else if (-e >= 127) {
        n = 0;  // below 2^93 / 2^127: less than a half, and no tie
    } else {
        const int k = -e;
        const unsigned __int128 one = 1;
        const unsigned __int128 rest = n & ((one << k) - 1);
        const unsigned __int128 half = one << (k - 1);
        n >>= k;
        // Without a branch: which way a value rounds is as good as random.
        n += static_cast<unsigned>(rest > half) | (static_cast<unsigned>(rest == half) & static_cast<unsigned>(n & 1));
    }
    if (n >> 64 != 0) return false;
    scaled = static_cast<std::uint64_t>(n);
    return true;
}

inline bool fixed_parts(double value, int decimals, FixedParts& parts) {
    if (!exact_scaled(value, decimals, parts.negative, parts.scaled)) return false;
    const int digits = fixed_detail::decimal_digits(parts.scaled);
    const int whole_digits = digits > decimals ? digits - decimals : 1;
    parts.length = (parts.negative ? 1 : 0) + whole_digits + (decimals > 0 ? 1 + decimals : 0);
    return true;
}

inline void put_fixed_parts(char* end, const FixedParts& parts, int decimals) {
    std::uint64_t x = parts.scaled;
    char* p = end;
    if (decimals > 0) {
        int left = decimals;
        if ((left & 1) != 0) {
            *--p = static_cast<char>('0' + x % 10);
            x /= 10;
            --left;
        }
        for (; left > 0; left -= 2) fixed_detail::put_pair(p, x);
        *--p = '.';
    }
    while (x >= 100) fixed_detail::put_pair(p, x);
    if (x >= 10) {
        fixed_detail::put_pair(p, x);
    } else {
        *--p = static_cast<char>('0' + x);
    }
    if (parts.negative) *--p = '-';
}

// Right-aligned integer in `width` columns; asterisks when it does not fit.
void append_int(std::string& out, long long value, int width);
std::string format_int(long long value, int width);

// Fixed-point real, `width` columns, `decimals` decimals, right-aligned; a
// leading zero is dropped when only that makes it fit; asterisks otherwise.
void append_fixed(std::string& out, double value, int width, int decimals);
std::string format_fixed(double value, int width, int decimals);

// A format designator: "f12.3" (real) or "i6" (integer), letter in either
// case. A real one whose decimals are not fewer than its width is none, and
// so is one whose decimals are no digits ("f12.-1").
struct EditDescriptor {
    char kind = 0;  // 'f', 'i', or 0 when the text is no designator
    int width = 0;
    int decimals = 0;
};
EditDescriptor parse_edit_descriptor(std::string_view text);
// Integer designators truncate toward zero.
void append_edit(std::string& out, const EditDescriptor& d, double value);

// A text right-aligned in `width` columns (an Aw field); a longer text keeps
// its first `width` characters.
void append_text(std::string& out, std::string_view text, int width);

// General form of `width` columns with `significant` digits (as G15.7).
std::string format_general(double value, int width, int significant);

}  // namespace kelvaro
