#include "frame/text_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelvaro {

namespace {

void append_field(std::string& out, const char* text, std::size_t len, int width) {
    if (width <= 0) return;
    std::size_t w = static_cast<std::size_t>(width);
    if (len > w) {
        out.append(w, '*');
        return;
    }
    out.append(w - len, ' ');
    out.append(text, len);
}

}  // namespace

std::to_chars_result fixed_chars(char* first, char* last, double value, int decimals) {
    FixedParts parts;
    if (!fixed_parts(value, decimals, parts)) {
        // A digit, the point and the decimals would not fit: said here, as
        // std::to_chars may count such a text's length past an int.
        if (decimals > 0 && last - first - 2 < decimals) return {last, std::errc::value_too_large};
        return std::to_chars(first, last, value, std::chars_format::fixed, decimals);
    }
    if (last - first < parts.length) return {last, std::errc::value_too_large};
    put_fixed_parts(first + parts.length, parts, decimals);
    return {first + parts.length, std::errc()};
}

void append_int(std::string& out, long long value, int width) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    append_field(out, buf, static_cast<std::size_t>(res.ptr - buf), width);
}

std::string format_int(long long value, int width) {
    std::string s;
    append_int(s, value, width);
    return s;
}

void append_fixed(std::string& out, double value, int width, int decimals) {
    if (width <= 0) return;
    if (!std::isfinite(value)) {
        out.append(static_cast<std::size_t>(width), '*');
        return;
    }
    if (decimals < 0) decimals = 0;
    char buf[400];
    auto res = fixed_chars(buf, buf + sizeof buf - 2, value, decimals);
    if (res.ec != std::errc()) {
        out.append(static_cast<std::size_t>(width), '*');
        return;
    }
    std::size_t len = static_cast<std::size_t>(res.ptr - buf);
    if (decimals == 0) buf[len++] = '.';  // a fixed field always shows its point; the buffer kept room for it
    const char* text = buf;
    // The zero before the point is optional: drop it when only that makes the value fit.
    if (len - 1 == static_cast<std::size_t>(width)) {
        if (buf[0] == '0' && buf[1] == '.') {
            ++text;
            --len;
        } else if (buf[0] == '-' && buf[1] == '0' && buf[2] == '.') {
            std::memmove(buf + 1, buf + 2, len - 2);
            --len;
        }
    }
    append_field(out, text, len, width);
}

std::string format_fixed(double value, int width, int decimals) {
    std::string s;
    append_fixed(s, value, width, decimals);
    return s;
}

EditDescriptor parse_edit_descriptor(std::string_view text) {
    EditDescriptor d;
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty()) return d;
    char kind = static_cast<char>(text[0] | 0x20);
    if (kind != 'f' && kind != 'i') return d;
    std::string_view rest = text.substr(1);
    int width = 0;
    auto r = std::from_chars(rest.data(), rest.data() + rest.size(), width);
    if (r.ec != std::errc() || width <= 0) return d;
    int decimals = 0;
    const char* p = r.ptr;
    const char* end = rest.data() + rest.size();
    if (p != end && *p == '.') {
        ++p;
        // Decimals are digits: a sign there ("f12.-1") makes no designator.
        if (p == end || *p < '0' || *p > '9') return d;
        auto r2 = std::from_chars(p, end, decimals);
        if (r2.ec != std::errc()) return d;
        p = r2.ptr;
    }
    if (p != end) return d;
    // The point and the decimals alone fill a field as wide: no value has a
    // text there.
    if (kind == 'f' && decimals >= width) return d;
    d.kind = kind;
    d.width = width;
    d.decimals = kind == 'f' ? decimals : 0;
    return d;
}

void append_edit(std::string& out, const EditDescriptor& d, double value) {
    if (d.kind == 'i') {
        double t = std::trunc(value);
        if (!std::isfinite(t) || std::fabs(t) > 9.2e18) {
            out.append(static_cast<std::size_t>(d.width), '*');
            return;
        }
        append_int(out, static_cast<long long>(t), d.width);
    } else if (d.kind == 'f') {
        append_fixed(out, value, d.width, d.decimals);
    }
}

void append_text(std::string& out, std::string_view text, int width) {
    if (width <= 0) return;
    const std::size_t w = static_cast<std::size_t>(width);
    if (text.size() >= w) {
        out.append(text.substr(0, w));
        return;
    }
    out.append(w - text.size(), ' ');
    out.append(text);
}

std::string format_general(double value, int width, int significant) {
    // Fixed form, followed by four blanks where an exponent would stand, when
    // the rounded magnitude lies in [0.1, 10^significant); else 0.ddddE+xx.
    std::string out;
    char buf[128];
    double a = std::fabs(value);
    int exponent = 0;  // a = 0.ddd x 10^exponent
    if (a != 0.0 && std::isfinite(a)) {
        std::snprintf(buf, sizeof buf, "%.*E", significant - 1, a);
        const char* e = std::strchr(buf, 'E');
        exponent = std::atoi(e + 1) + 1;
    }
    if (a == 0.0 || (exponent >= 0 && exponent <= significant)) {
        int decimals = a == 0.0 ? significant - 1 : significant - exponent;
        append_fixed(out, value, width - 4, decimals);
        out.append(4, ' ');
        return out;
    }
    // The digits are those of the text that gave the exponent, still in buf.
    std::string d;
    for (const char* c = buf; *c != 0 && *c != 'E'; ++c) {
        if (*c != '.') d.push_back(*c);
    }
    std::snprintf(buf, sizeof buf, "%s0.%sE%+03d", value < 0 ? "-" : "", d.c_str(), exponent);
    append_field(out, buf, std::strlen(buf), width);
    return out;
}

}  // namespace kelvaro
