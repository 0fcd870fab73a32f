// Key files of the surface-water domain for tests: a unit key file and a
// link key file, in the layout the key reader takes.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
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

}  // namespace kelvaro::testing
