// A small hydrological link written into a test's directory: a zone grid of
// 2 x 4 cells, a key file of 8 svats and 7 variables, a daily timer file, a
// binary result file, the svat tables and a salt table.
//
// Zones (row 1, row 2):   7  3  0  5  /  7  nodata  12  5
// Svats per cell:          (1,1) 1 and 2, (1,2) 3, (1,3) 4, (1,4) 8,
//                          (2,1) 5, (2,2) 6, (2,3) 7
// Svat 8 is missing from "area_svat". Output cells are (1,1), (1,2), (2,1)
// and (2,3) with zones 7, 3, 7 and 12.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/frame.hpp"
#include "grids/grid_state.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/link_driver.hpp"
#include "run_files.hpp"
#include "support/test_frame.hpp"

namespace kelvaro::testing {

struct LinkFixture {
    static constexpr int kSvats = 8;
    static constexpr int kVars = 7;  // Hgw, Tact, Tpot, Eic, Trel, Psgw, Pssw
    int steps = 80;                  // daily from 1 January 2005

    // Hgw of a svat at step s: 100 s plus the svat's own part (1 and 3 for
    // the two svats of cell (1,1), whose areas are 100 and 300).
    static double hgw(int step, int svat) { return 100.0 * step + (svat == 2 ? 3.0 : svat == 1 ? 1.0 : svat); }
    static double value(int step, int svat, int var) {
        switch (var) {
            case 1: return hgw(step, svat);
            case 2: return 0.5 * svat;             // Tact, m3
            case 3: return 0.001 * svat;           // Tpot, m3/m2
            case 4: return 0.25;                   // Eic, m3
            case 5: return 0.1 * svat + step;      // Trel, -
            default: return 0.01 * var;            // Psgw and Pssw, m3
        }
    }
    // The salt concentration of block b (time b days after the first step).
    static double salt(int block, int svat) { return 0.01 * block + 0.001 * svat; }

    static std::string key_text() {
        using example::KeyVariable;
        static const KeyVariable variables[] = {
            {"Hgw", "m+MSL", "groundwater level"},        {"Tact", "m3", "actual transpiration"},
            {"Tpot", "m3/m2", "potential transpiration"}, {"Eic", "m3", "interception evaporation"},
            {"Trel", "-", "relative transpiration"},      {"Psgw", "m3", "sprinkling from groundwater"},
            {"Pssw", "m3", "sprinkling from surface water"}};
        static const int ids[] = {1, 2, 3, 4, 5, 6, 7, 8};
        return example::key_file_text("svat.bda", "svat", variables, ids);
    }

    // A timer line holds the day within its year: a run past 2005 rolls over.
    std::string timer_text() const {
        std::string t;
        int year = 2005;
        int day = 0;
        for (int s = 0; s < steps; ++s, ++day) {
            const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
            if (day == (leap ? 366 : 365)) {
                ++year;
                day = 0;
            }
            t += example::timer_line(day, year);
        }
        return t;
    }

    std::string bda_bytes() const {
        std::vector<float> values;
        for (int s = 1; s <= steps; ++s) {
            for (int svat = 1; svat <= kSvats; ++svat) {
                for (int p = 1; p <= kVars; ++p) values.push_back(static_cast<float>(value(s, svat, p)));
            }
        }
        return example::bda_bytes(values);
    }

    static std::string mod2svat_text() {
        const int pairs[][2] = {{1, 1}, {1, 2}, {2, 3}, {3, 4}, {5, 5}, {6, 6}, {7, 7}, {4, 8}};
        std::string t;
        for (const auto& p : pairs) t += example::mod2svat_line(p[0], p[1], 1);
        return t;
    }

    static std::vector<example::SvatAttributes> svat_attributes() {
        // svat, area, elevation, soil unit, land use, root zone
        return {{1, 100, 1.0, 11, 1, 0.5}, {2, 300, 2.0, 12, 2, 0.7}, {3, 200, 3.0, 13, 3, 0.3},
                {4, 100, 4.0, 14, 1, 0.4}, {5, 50, 5.0, 15, 1, 0.2},  {6, 60, 6.0, 16, 1, 0.2},
                {7, 80, 7.0, 17, 1, 0.6}};
    }
    static std::string area_svat_text(const std::vector<example::SvatAttributes>& rows = svat_attributes()) {
        std::string t;
        for (const example::SvatAttributes& a : rows) t += example::area_svat_line(a);
        return t;
    }

    static std::string zone_text() {
        const double zones[] = {7, 3, 0, 5, 7, -9999, 12, 5};
        return example::esri_ascii_grid({2, 4, 0.0, 0.0, 25.0, -9999.0}, zones, 0);
    }

    std::string salt_text() const {
        std::string t = example::salt_header();
        for (int b = 0; b <= steps; ++b) {
            for (int svat = 1; svat <= kSvats; ++svat) t += example::salt_line(b, svat, salt(b, svat));
        }
        return t;
    }

    // The control items of the link (without the run's own items).
    static std::string control_items() {
        return "key        svat\n"
               "Zonal      zone.asc\n"
               "mod2svat   mod2svat\n"
               "area_svat  area_svat\n"
               "saltconc   salt\n"
               "Format VESTRO   bda\n"
               "Format PELSINO  csv\n"
               "droogteschade   ja\n"
               "zoutschade      ja\n"
               // The damage grids a run with these switches writes.
               "uitv. overlevingsfractie         out/surv\n"
               "uitv. dervingsfractie droogte    out/drought\n"
               "uitv. dervingsfractie zout       out/salt\n"
               "uitv. dervingsfractie totaal     out/total\n"
               "uitv. pot. verdamping            out/tpot\n"
               "Table Items\n"
               "sv_Hgw  [m+MSL]\n"
               "sv_ETpot_calc  [m3.d-1]\n"
               "End Table\n";
    }

    // Crop 1 on the land in every decade, so that the damage model's set-up
    // flags every day for an update: the control item and its file.
    static std::string crop_every_decade_item() { return "resterend gewas crop_every_decade\n"; }
    static void write_crop_every_decade(const TestFrame& t) {
        std::string text = "decade crop fraction\n";
        for (int d = 1; d <= 36; ++d) {
            const std::string decade = std::to_string(d);
            text += std::string(10 - decade.size(), ' ') + decade + "         1       1.0\n";
        }
        t.write_file("crop_every_decade.inp", text);
    }

    // Any place with a write_file(name, content): a TestFrame, a fuzz target's frame.
    template <class Files>
    void write(const Files& t) const {
        t.write_file("svat.key", key_text());
        t.write_file("svat.tim", timer_text());
        t.write_file("svat.bda", bda_bytes());
        t.write_file("mod2svat.inp", mod2svat_text());
        t.write_file("area_svat.inp", area_svat_text());
        t.write_file("zone.asc", zone_text());
        t.write_file("salt.csv.int", salt_text());
    }
};

// A frame with the generated link and its control file; the run covers the
// first 70 days of 2005.
struct LinkRun {
    explicit LinkRun(const std::string& extra = {}, const LinkFixture& fixture = LinkFixture{},
                     const std::string& items = LinkFixture::control_items()) {
        fixture.write(t);
        t.use_control_file("PauseError No\nTimStart 20050101\nTimEnd 20050311\n" + extra + items);
        t.open_run_files();
        Frame& f = t.frame();
        f.state.run_mode = 1;
        f.timers.tim_start = 20050101.0;
        f.timers.tim_end = 20050311.0;
        f.timers.tim_sim = 20050101.0;
    }
    void setup() { update_hydro_link(t.frame(), grids, link, kSvatDomain, kLinkSetup, std::nullopt, "key"); }
    void update_on(double day) {
        t.frame().timers.tim_sim = day;
        update_hydro_link(t.frame(), grids, link, kSvatDomain, kLinkUpdate);
    }
    double slot(int s, int cell) const { return link.svat_layers.layers[s - 1].Values[cell - 1]; }

    TestFrame t;
    GridState grids;
    HydroLinkState link;
};

}  // namespace kelvaro::testing
