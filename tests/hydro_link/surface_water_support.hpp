// Key files of the surface-water domain for tests: a unit key file and a
// link key file, in the layout the key reader takes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvaro::testing {

inline std::string key_count_line(const char* label, std::string_view value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%-12s=%10.*s", label, static_cast<int>(value.size()), value.data());
    return buf;
}

inline std::string key_file_text(std::string_view data_file, std::string_view timer_file,
                                 const std::vector<std::string>& variables, const std::vector<std::string>& list) {
    std::string s = "FILE        = " + std::string(data_file) + "\nTIMER       = " + std::string(timer_file) +
                    "\nskip\nskip\n";
    s += key_count_line("MODE", "1") + "\nskip\n";
    s += key_count_line("NUMVAR", std::to_string(variables.size())) + "\nskip\nskip\n";
    for (const auto& v : variables) s += v + "\n";
    s += "skip\n" + key_count_line("NUMID", std::to_string(list.size())) + "\nskip\nskip\n";
    for (const auto& l : list) s += l + "\n";
    return s;
}

// A unit key file listing `units`, one variable per name in `variables`.
inline std::string sw_unit_key(const std::vector<int>& units,
                               const std::vector<std::string>& variables = {"Vroff               m3    runoff"}) {
    std::vector<std::string> list;
    for (int u : units) list.push_back(std::to_string(u));
    return key_file_text("sw.bda", "sw", variables, list);
}

struct LinkLine {
    int from = 0;
    int to = 0;
    const char* type = "goto";
};

// A link key file of the links in order, numbered from 1, with one variable.
inline std::string sw_link_key(const std::vector<LinkLine>& links) {
    std::vector<std::string> list;
    int n = 0;
    for (const LinkLine& l : links) {
        list.push_back(std::to_string(++n) + " " + std::to_string(l.from) + " " + std::to_string(l.to) + " " + l.type);
    }
    return key_file_text("swlnk.bda", "sw", {"Q                   m3    flow"}, list);
}

// A fixed-column record of two 10-column integers.
inline std::string pair_record(int a, int b) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%10d%10d", a, b);
    return buf;
}

// A record of the land-use table: a code and its value in fixed columns.
inline std::string luse_record(int code, int value) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%6d%20s%6d", code, "", value);
    return buf;
}

// The bytes of 4-byte little-endian reals, as a result file holds them.
inline std::string real_bytes(const std::vector<float>& values) {
    std::string bytes;
    for (float v : values) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xff));
    }
    return bytes;
}

// A surface-water domain of one row of two cells, zones 1 and 2. Svats 10
// and 11 lie in cell 1 and run off to units 1 and 2, svats 12 and 13 in cell 2
// to units 3 and 4; svat 14 in cell 2 has no runoff link. Units 5 and 6
// receive nothing: 5 drains to 3, 6 to the outlet. Three daily steps: Vusreg
// of unit u is u * step, the flow of link i is 10 i * step.
struct SurfaceWaterDomainFixture {
    // `listed_extra`: further lines of the table of listed items.
    static std::string control_items(const std::string& listed_extra = {}) {
        return "Zonal      zone.asc\n"
               "mod2svat   mod2svat\n"
               "area_svat  area_svat\n"
               "svat2swnr_roff  roff\n"
               "key_swlnk  lnk\n"
               "Format VESTRO   bda\n"
               "Table Items\n"
               "sw_Vus_calc  [m3.d-1]\n"
               "sw_Vds_calc  [m3.d-1]\n" +
               listed_extra + "End Table\n";
    }
    static std::string units_bda() {
        std::vector<float> units;
        for (int step = 1; step <= 3; ++step) {
            for (int u = 1; u <= 6; ++u) {
                units.push_back(static_cast<float>(u * step));
                for (int p = 2; p <= 6; ++p) units.push_back(999.0f);
            }
        }
        return real_bytes(units);
    }
    static std::string links_bda() {
        std::vector<float> flows;
        for (int step = 1; step <= 3; ++step) {
            for (int i = 1; i <= 7; ++i) flows.push_back(static_cast<float>(10 * i * step));
        }
        return real_bytes(flows);
    }
    static std::string timer_text() { return "0.0 2005\n1.0 2005\n2.0 2005\n"; }

    // Any place with a write_file(name, content): a TestFrame, a fuzz target's
    // frame. `roff_extra`: lines after the runoff-link table's four.
    template <class Files>
    static void write(const Files& t, const std::string& roff_extra = {}) {
        t.write_file("zone.asc", "ncols 2\nnrows 1\nxllcorner 0.0\nyllcorner 0.0\ncellsize 25.0\nNODATA_value -9999\n1 2\n");
        std::string mod2svat;
        char line[128];
        for (const auto& p : std::vector<std::pair<int, int>>{{1, 10}, {1, 11}, {2, 12}, {2, 13}, {2, 14}}) {
            std::snprintf(line, sizeof line, "%10d  %10d%5d\n", p.first, p.second, 1);
            mod2svat += line;
        }
        t.write_file("mod2svat.inp", mod2svat);
        std::string area;
        for (int svat = 10; svat <= 14; ++svat) {
            std::snprintf(line, sizeof line, "%10d%10.1f%8.3f        %6d                %6d%8.3f\n", svat, 100.0, 1.0,
                          1, 1, 0.5);
            area += line;
        }
        t.write_file("area_svat.inp", area);
        t.write_file("roff.inp", pair_record(10, 1) + "\n" + pair_record(11, 2) + "\n" + pair_record(12, 3) + "\n" +
                                     pair_record(13, 4) + "\n" + roff_extra);
        const std::vector<std::string> variables = {"Vusreg              m3    a", "Vus                 m3    b",
                                                    "Vds                 m3    c", "Vdsreg              m3    d",
                                                    "Vsurv               m3    e", "Vexrv               m3    f"};
        t.write_file("sw.key", sw_unit_key({1, 2, 3, 4, 5, 6}, variables));
        t.write_file("lnk.key", key_file_text("swlnk.bda", "sw", {"Q                   m3    flow"},
                                              {"1 1 2 goto", "2 2 3 goto", "3 3 0 goto", "4 1 3 rvbw", "5 2 4 rvfw",
                                               "6 5 3 goto", "7 6 0 goto"}));
        t.write_file("sw.tim", timer_text());
        t.write_file("sw.bda", units_bda());
        t.write_file("swlnk.bda", links_bda());
    }
};

}  // namespace kelvaro::testing
