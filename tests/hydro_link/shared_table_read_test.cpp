// The set-up's large tables (the key file's units, mod2svat, area_svat,
// scap_svat, the zone grid's cells) read in windows and parts on several
// threads give what a read on one thread gives: every value, and the first
// line that fails in file order. So do the selection of the cells and their area information, made
// in parts of the zone grid and of the svats.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hydro_link/hydro_link_state.hpp"
#include "support/link_fixture.hpp"

namespace kelvaro {
namespace {

using testing::LinkFixture;
using testing::LinkRun;
using testing::lines_of;

// The tables of the fixture with the scap_svat table beside them; `edit`
// changes their texts before they are written.
struct Tables {
    std::string key = LinkFixture::key_text();
    std::string mod2svat = LinkFixture::mod2svat_text();
    std::string area_svat = LinkFixture::area_svat_text();
    std::string zone = LinkFixture::zone_text();
    std::string scap =
        "         1       1\n"
        "         2                               3\n"
        "         3               1       1\n"
        "         5      2.\n"
        "         6       0       5\n"
        "         7                               1\n"
        "         9       1\n";
};

void replace(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.rfind(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// Carriage returns before the line feeds, and no line feed after the last line.
std::string dos_without_last_line_feed(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    out.pop_back();
    return out;
}

struct Sharing {
    const char* name;
    int max_threads;
    std::size_t min_bytes_per_thread;
    std::size_t window_bytes;
};

// The area information of every cell, besides the area the run always needs.
std::string area_items() {
    std::string items = LinkFixture::control_items();
    replace(items, "End Table\n", "sv_area_gl  [m+MSL]\nsv_area_sl  [-]\nsv_area_lu  [-]\nsv_area_dprz  [m]\nEnd Table\n");
    return items;
}

// The set-up's outcome in text: the key's units, the attributes, the cells of
// the svats, the sprinkling types and the error file.
std::string set_up(const Tables& tables, const Sharing& sharing) {
    LinkRun r("beregeningskosten ja\nscap_svat  scap\n", LinkFixture{}, area_items());
    r.t.write_file("svat.key", tables.key);
    r.t.write_file("mod2svat.inp", tables.mod2svat);
    r.t.write_file("area_svat.inp", tables.area_svat);
    r.t.write_file("scap.inp", tables.scap);
    r.t.write_file("zone.asc", tables.zone);
    if (sharing.max_threads > 1) r.t.frame().use_team_of(sharing.max_threads);
    SharingPolicy& policy = r.t.frame().sharing;
    policy.share_all_on(sharing.max_threads);
    policy.table_bytes.min_per_thread = sharing.min_bytes_per_thread;
    policy.table_bytes.piece_bytes = sharing.window_bytes;
    std::string out;
    try {
        r.setup();
    } catch (...) {
        out += "stopped\n";
    }
    char buf[128];
    out += "units";
    for (int id : r.link.key_description(kSvatDomain).ids) {
        out += ' ';
        out += std::to_string(id);
    }
    const SvatAttributes& a = r.link.svat_attributes;
    for (int svat : a.svats()) {
        const SvatAttributeValues& v = a.of(svat);
        std::snprintf(buf, sizeof buf, "\nsvat %d: %a %a %d %d %a", svat, a.area(svat), v.soil_surface_elevation,
                      v.soil_unit, v.land_use, v.root_zone_thickness);
        out += buf;
    }
    out += "\ncells";
    for (int svat = 1; svat <= LinkFixture::kSvats; ++svat) {
        out += ' ';
        out += std::to_string(r.link.svat_cell_map().cell_of(svat));
    }
    const GridDefinition& set = r.link.svat_layers;
    out += "\nselected";
    for (std::size_t k = 0; k < set.irow.size(); ++k) {
        out += " (" + std::to_string(set.irow[k]) + "," + std::to_string(set.icol[k]) + ")";
    }
    for (const OutputArea& area : r.link.output_areas(kSvatDomain).areas) {
        out += "\nzone " + std::to_string(area.id) + ":";
        for (int k : area.members) {
            out += ' ';
            out += std::to_string(k);
        }
    }
    const std::vector<Layer>& layers = set.layers;
    for (int slot : {kSlotTsprCal, kSlotAreaAr, kSlotAreaGl, kSlotAreaSl, kSlotAreaLu, kSlotAreaDprz}) {
        out += "\nslot " + std::to_string(slot) + ":";
        if (layers.size() < static_cast<std::size_t>(slot)) continue;
        for (double v : layers[static_cast<std::size_t>(slot) - 1].Values) {
            std::snprintf(buf, sizeof buf, " %a", v);
            out += buf;
        }
    }
    for (const std::string& line : lines_of(r.t.log_text())) {
        if (line.find("WARNING") != std::string::npos) out += "\n" + line;
    }
    return out + "\n" + r.t.read_file("run.err");
}

TEST(SharedTableRead, SetUpIsTheSameOnEveryNumberOfThreads) {
    struct Case {
        const char* what;
        void (*edit)(Tables&);
        const char* err;  // the error file the one-thread read leaves; nullptr: no error, other cells
    };
    const Case cases[] = {
        {"the fixture", [](Tables&) {}, ""},
        {"carriage returns, no last line feed",
         [](Tables& t) {
             t.key = dos_without_last_line_feed(t.key);
             t.mod2svat = dos_without_last_line_feed(t.mod2svat);
             t.area_svat = dos_without_last_line_feed(t.area_svat);
             t.scap = dos_without_last_line_feed(t.scap);
             t.zone = dos_without_last_line_feed(t.zone);
         },
         ""},
        {"the zones on one line", [](Tables& t) { replace(t.zone, "5\n7", "5 7"); }, ""},
        {"words past the grid's cells are not read", [](Tables& t) { t.zone += "x 1\n"; }, ""},
        {"a late zone that does not read", [](Tables& t) { replace(t.zone, "12", "1x2"); },
         "ERROR while reading file: zone.asc\nERROR iostat: 5010\n"},
        {"a zone grid that ends early", [](Tables& t) { replace(t.zone, " 5\n", "      \n"); },
         "ERROR while reading file: zone.asc\nERROR iostat:   -1\n"},
        {"lines past the key's count are not read", [](Tables& t) { t.key += "9\nnot a unit\n"; }, ""},
        {"a svat in two cells lies in the later one",
         [](Tables& t) { t.mod2svat += example::mod2svat_line(7, 1, 1) + example::mod2svat_line(1, 5, 1); }, nullptr},
        {"cells whose svats carry no land",
         [](Tables& t) { replace(t.area_svat, "      50.0", "       0.0"); }, nullptr},
        {"a svat without area claimed by a later cell without land",
         [](Tables& t) {
             t.mod2svat += example::mod2svat_line(4, 2, 1);
             replace(t.area_svat, "     300.0", "       0.0");
         },
         nullptr},
        {"a late unit that does not read", [](Tables& t) { replace(t.key, "7\n", "7x\n"); },
         "ERROR while reading file: svat.key\nERROR iostat: 5010\n"},
        {"a bad unit before the key's list ends early",
         [](Tables& t) {
             replace(t.key, "8\n", "");
             replace(t.key, "6\n", "6x\n");
         },
         "ERROR while reading file: svat.key\nERROR iostat: 5010\n"},
        {"the key's list ends early", [](Tables& t) { replace(t.key, "8\n", ""); },
         "ERROR while reading file: svat.key\nERROR iostat:   -1\n"},
        {"a late cell outside the grid before a line that does not read",
         [](Tables& t) { t.mod2svat += "        99           7    1\n         1          x2    1\n"; },
         "ERROR selected cell is outside modelextent\n"
         "ERROR the modelextent of MODFLOW and the extent of layer SELECT should be equal\n"},
        {"a late line that does not read before a cell outside the grid",
         [](Tables& t) { t.mod2svat += "         1          x2    1\n        99           7    1\n"; },
         "ERROR while reading file: mod2svat.inp\nERROR iostat: 5010\n"},
        {"a late attribute line that does not read",
         [](Tables& t) { replace(t.area_svat, "\n", "\n         9     12,34\n"); },
         "ERROR while reading file: area_svat.inp\nERROR iostat: 5010\n"},
        {"a late sprinkling line that does not read", [](Tables& t) { replace(t.scap, "\n", "\n         4      a\n"); },
         "ERROR while reading file: scap.inp\nERROR iostat: 5010\n"},
    };
    // Parts of a line or less, windows of one to a few lines, and a line
    // longer than its window.
    const Sharing shared[] = {
        {"four threads, one window", 4, 1, std::size_t{1} << 24},
        {"three threads, windows of about two lines", 3, 1, 90},
        {"two threads, windows shorter than a line", 2, 1, 7},
    };
    const std::string plain = set_up(Tables{}, {"one thread", 1, 1, std::size_t{1} << 24});
    for (const Case& c : cases) {
        Tables tables;
        c.edit(tables);
        const std::string one = set_up(tables, {"one thread", 1, 1, std::size_t{1} << 24});
        if (c.err == nullptr) {
            // A table of other cells or areas: an outcome of its own.
            EXPECT_NE(one, plain) << c.what;
        } else if (c.err[0] == '\0') {
            // A table that reads gives the fixture's own outcome.
            EXPECT_EQ(one, plain) << c.what;
        } else {
            EXPECT_TRUE(one.ends_with(c.err)) << c.what << "\n" << one;
        }
        for (const Sharing& s : shared) EXPECT_EQ(set_up(tables, s), one) << c.what << ", " << s.name;
    }
}

}  // namespace
}  // namespace kelvaro
