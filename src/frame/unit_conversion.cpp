#include "frame/unit_conversion.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"

namespace kelvaro {

namespace {

enum class Need { none, area, days, value, h_surf };

// The inputs of one conversion; a formula only reads the ones its row needs.
struct Inputs {
    double s;   // scale of the target's prefix
    double a;   // area, m2
    double nd;  // days of the period
    double v;   // the value, m+MSL
    double h;   // surface level, m+MSL
};

using Formula = double (*)(const Inputs&);

struct Conversion {
    std::string_view from;
    std::string_view to;
    Formula factor;
    std::array<Need, 2> needs;  // checked in this order
};

// Exactly the nearest doubles of 1/24, 1/86400 and 1/3600, as constants so that
// factors compare equal whatever the compiler does with a division.
constexpr double kPerHourOfDay = 0.041666666666666664;
constexpr double kPerSecondOfDay = 1.1574074074074073e-05;
constexpr double kPerSecondOfHour = 0.0002777777777777778;

constexpr Need N = Need::none;
constexpr Need A = Need::area;
constexpr Need D = Need::days;

// Looked up source first, then target among that source's rows. The products
// keep the order in which the factors are written, so results stay the same
// to the last bit.
const Conversion kConversions[] = {
    {"m3/m2", "m3", [](const Inputs& i) { return i.s * i.a; }, {A, N}},
    {"m3/m2", "m3.d-1", [](const Inputs& i) { return (i.a / i.nd) * i.s; }, {A, D}},
    {"m3/m2", "m3.hr-1", [](const Inputs& i) { return (i.a / (i.nd * 24)) * i.s; }, {A, D}},
    {"m3/m2", "m3.s-1", [](const Inputs& i) { return (i.a / (i.nd * 86400)) * i.s; }, {A, D}},
    {"m3/m2", "m", [](const Inputs& i) { return i.s; }, {N, N}},
    {"m3/m2", "mm", [](const Inputs& i) { return i.s * 1000; }, {N, N}},

    {"m3", "m3.d-1", [](const Inputs& i) { return i.s / i.nd; }, {D, N}},
    {"m3", "m3.hr-1", [](const Inputs& i) { return i.s / (i.nd * 24); }, {D, N}},
    {"m3", "m3.s-1", [](const Inputs& i) { return i.s / (i.nd * 86400); }, {D, N}},
    {"m3", "m", [](const Inputs& i) { return i.s / i.a; }, {A, N}},
    {"m3", "m.d-1", [](const Inputs& i) { return (i.s / i.a) / i.nd; }, {A, D}},
    {"m3", "mm", [](const Inputs& i) { return (1000 / i.a) * i.s; }, {A, N}},
    {"m3", "mm.d-1", [](const Inputs& i) { return ((1000 / i.a) * i.s) / i.nd; }, {A, D}},
    {"m3", "mm.hr-1", [](const Inputs& i) { return ((1000 / i.a) * i.s) / (i.nd * 24); }, {A, D}},
    {"m3", "mm.s-1", [](const Inputs& i) { return ((1000 / i.a) * i.s) / (i.nd * 86400); }, {A, D}},

    {"m3.d-1", "m3", [](const Inputs& i) { return i.s * i.nd; }, {D, N}},
    {"m3.d-1", "m3.hr-1", [](const Inputs& i) { return i.s * kPerHourOfDay; }, {N, N}},
    {"m3.d-1", "m3.s-1", [](const Inputs& i) { return i.s * kPerSecondOfDay; }, {N, N}},
    {"m3.d-1", "m", [](const Inputs& i) { return (i.nd / i.a) * i.s; }, {A, D}},
    {"m3.d-1", "mm", [](const Inputs& i) { return (1000 / i.a) * i.nd * i.s; }, {A, D}},
    // Asks for the days although the factor does not use them.
    {"m3.d-1", "mm.d-1", [](const Inputs& i) { return (1000 / i.a) * i.s; }, {A, D}},
    {"m3.d-1", "mm.hr-1", [](const Inputs& i) { return ((1000 / i.a) * i.s) / 24; }, {A, D}},
    {"m3.d-1", "mm.s-1", [](const Inputs& i) { return ((1000 / i.a) * i.s) / 86400; }, {A, D}},

    {"m3.hr-1", "m3", [](const Inputs& i) { return i.nd * 24 * i.s; }, {D, N}},
    {"m3.hr-1", "m3.d-1", [](const Inputs& i) { return i.s * 24; }, {N, N}},
    {"m3.hr-1", "m3.s-1", [](const Inputs& i) { return i.s * kPerSecondOfHour; }, {N, N}},
    {"m3.hr-1", "m", [](const Inputs& i) { return ((i.nd * 24) / i.a) * i.s; }, {A, D}},
    {"m3.hr-1", "mm", [](const Inputs& i) { return i.nd * 24 * (1000 / i.a) * i.s; }, {A, D}},
    {"m3.hr-1", "mm.d-1", [](const Inputs& i) { return (1000 / i.a) * 24 * i.s; }, {A, N}},
    {"m3.hr-1", "mm.s-1", [](const Inputs& i) { return ((1000 / i.a) * 24 * i.s) / 86400; }, {A, N}},

    {"m3.s-1", "m3", [](const Inputs& i) { return i.nd * 86400 * i.s; }, {D, N}},
    {"m3.s-1", "m3.d-1", [](const Inputs& i) { return i.s * 86400; }, {N, N}},
    {"m3.s-1", "m3.hr-1", [](const Inputs& i) { return i.s * 3600; }, {N, N}},
    {"m3.s-1", "m", [](const Inputs& i) { return ((i.nd * 86400) / i.a) * i.s; }, {A, D}},
    {"m3.s-1", "mm", [](const Inputs& i) { return i.nd * 86400 * (1000 / i.a) * i.s; }, {A, D}},
    {"m3.s-1", "mm.d-1", [](const Inputs& i) { return (1000 / i.a) * 86400 * i.s; }, {A, N}},
    {"m3.s-1", "mm.hr-1", [](const Inputs& i) { return ((1000 / i.a) * 86400 * i.s) / 24; }, {A, N}},

    {"kg/ha", "kg", [](const Inputs& i) { return (i.a / 10000) * i.s; }, {A, N}},
    {"kg", "kg.ha-1", [](const Inputs& i) { return i.s / (i.a / 10000); }, {A, N}},
    {"m2/m2", "m2", [](const Inputs& i) { return i.s * i.a; }, {A, N}},
    {"m2", "m2.m-2", [](const Inputs& i) { return i.s / i.a; }, {A, N}},

    {"m+MSL", "cm+MSL", [](const Inputs& i) { return i.s * 100; }, {N, N}},
    // A level turns into a depth only through the value itself. A level of
    // exactly 0 has no finite factor; 0 keeps the converted value (0 times the
    // factor) a number instead of NaN.
    {"m+MSL", "m-mv",
     [](const Inputs& i) { return (i.h - i.v == 0 || i.v == 0) ? 0.0 : i.s * ((i.h - i.v) / i.v); },
     {Need::value, Need::h_surf}},
    {"m+MSL", "cm-mv",
     [](const Inputs& i) {
         return (i.h - i.v == 0 || i.v == 0) ? 0.0 : i.s * (((i.h - i.v) / i.v) * 100);
     },
     {Need::value, Need::h_surf}},
};

struct ScalePrefix {
    std::string_view text;
    double scale;
    std::size_t removed;  // the prefix and the one separator after it
};

constexpr ScalePrefix kPrefixes[] = {
    {"1d3", 0.001, 4},
    {"1d6", 0.000001, 4},
    {"1d-3", 1000, 5},
    {"1d-6", 1000000, 5},
};

[[noreturn]] void stop_missing(Frame& frame, Need need) {
    // In the order of Need; none is never missing.
    static constexpr const char* kMissing[] = {"", "ERROR missing area of interest", "ERROR missing nDays",
                                               "ERROR missing Value", "ERROR missing Hsurf"};
    stop_with_lines(frame, "ERROR internal unable to convert unit", kMissing[static_cast<int>(need)]);
}

// What converts `from` to `to`: the same unit (after the target's scale
// prefix), a conversion of the table, or none; `source_known` tells which
// of the two units has none.
struct UnitLookup {
    double scale = 1.0;
    bool same = false;
    bool source_known = false;
    const Conversion* conversion = nullptr;
};

UnitLookup look_up_units(std::string_view from, std::string_view target) {
    UnitLookup l;
    // A unit the same as the source's is that unit, whatever prefix it seems to start with.
    for (const ScalePrefix& p : kPrefixes) {
        if (from != target && target.starts_with(p.text)) {
            l.scale = p.scale;
            target.remove_prefix(std::min(p.removed, target.size()));
            break;
        }
    }
    if (from == target) {
        l.same = true;
        return l;
    }
    for (const Conversion& c : kConversions) {
        if (c.from != from) continue;
        l.source_known = true;
        if (c.to != target) continue;
        l.conversion = &c;
        break;
    }
    return l;
}

// The first input the conversion needs that is not given.
std::optional<Need> missing_need(const Conversion& c, bool n_days, bool area, bool value, bool h_surf) {
    for (Need need : c.needs) {
        const bool present = need == Need::none || (need == Need::area && area) || (need == Need::days && n_days) ||
                             (need == Need::value && value) || (need == Need::h_surf && h_surf);
        if (!present) return need;
    }
    return std::nullopt;
}

}  // namespace

double unit_conversion_factor(Frame& frame, std::string_view from, std::string_view to,
                              std::optional<double> n_days, std::optional<double> area,
                              std::optional<double> value, std::optional<double> h_surf) {
    from = trim_right(from);
    const std::string_view given_to = trim_right(to);
    const UnitLookup l = look_up_units(from, given_to);
    if (l.same) return l.scale;
    if (l.conversion != nullptr) {
        const Conversion& c = *l.conversion;
        if (const auto need = missing_need(c, n_days.has_value(), area.has_value(), value.has_value(), h_surf.has_value())) {
            stop_missing(frame, *need);
        }
        const Inputs in{l.scale, area.value_or(0.0), n_days.value_or(0.0), value.value_or(0.0), h_surf.value_or(0.0)};
        return c.factor(in);
    }
    if (!l.source_known) raise_error(frame, 3020, from);
    raise_error(frame, 3021, given_to);
}

UnitConversion unit_conversion_status(std::string_view from, std::string_view to, bool n_days, bool area,
                                      bool value, bool h_surf) {
    const UnitLookup l = look_up_units(trim_right(from), trim_right(to));
    if (l.same) return UnitConversion::known;
    if (l.conversion != nullptr) {
        return missing_need(*l.conversion, n_days, area, value, h_surf) ? UnitConversion::argument_missing
                                                                        : UnitConversion::known;
    }
    return l.source_known ? UnitConversion::unknown_target : UnitConversion::unknown_source;
}

void stop_unit_conversion(Frame& frame, std::string_view from, std::string_view to, UnitConversion status,
                          std::string_view source_line) {
    const std::array<std::string, 2> lines = status == UnitConversion::unknown_source
                                                 ? catalogue_lines(3020, from, std::nullopt, {})
                                                 : catalogue_lines(3021, to, std::nullopt, {});
    stop_with_lines(frame, lines[0], source_line);
}

}  // namespace kelvaro
