// Whole two-year runs with the yearly evaluation: once on the damage grids
// the per-step model writes in the same run, once on maps the user names.
// The expected values are worked out here by hand from the inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run/main_program.hpp"
#include "run/model_schedule.hpp"
#include "support/gdal_reader.hpp"
#include "support/link_fixture.hpp"
#include "support/test_run.hpp"

namespace kelvaro {
namespace {

using testing::LinkFixture;
using testing::TestRun;

// The cells of an ESRI ASCII grid as written, row by row from the top.
std::vector<double> grid_values(const std::string& text) {
    std::istringstream in(text);
    std::string word;
    for (int i = 0; i < 12 && in >> word;) ++i;  // six header lines of two words
    std::vector<double> values;
    while (in >> word) values.push_back(std::stod(word));
    return values;
}

// The svat results of the two years: groundwater below the surface, no
// interception, 1 mm potential transpiration a day in 2005 and 2 mm in 2006,
// relative transpiration 0.5 in 2005 (drought) and 1.0 in 2006 (none), and
// sprinkling of 2 mm a day from surface water and 1 mm from groundwater in
// 2005, 1 mm and 3 mm in 2006, as volumes over each svat's area.
constexpr double kSvatArea[] = {0, 100, 300, 200, 100, 50, 60, 80, 0};

double svat_value(int step, int svat, int var) {
    const bool first_year = step <= 365;  // step s holds day s - 1 from 1 January 2005
    const double area = kSvatArea[svat];
    switch (var) {
        case 1: return -5.0;                                  // Hgw
        case 2: return 0.0;                                   // Tact
        case 3: return first_year ? -0.001 : -0.002;          // Tpot, m3/m2
        case 4: return 0.0;                                   // Eic
        case 5: return first_year ? 0.5 : 1.0;                // Trel
        case 6: return (first_year ? 0.001 : 0.003) * area;   // Psgw, m3
        default: return (first_year ? 0.002 : 0.001) * area;  // Pssw, m3
    }
}

std::string bda_bytes(int steps) {
    std::vector<float> values;
    for (int s = 1; s <= steps; ++s) {
        for (int svat = 1; svat <= LinkFixture::kSvats; ++svat) {
            for (int p = 1; p <= LinkFixture::kVars; ++p) values.push_back(static_cast<float>(svat_value(s, svat, p)));
        }
    }
    return example::bda_bytes(values);
}

// Crops 1, 2 and 3 on the land all year; below relative transpiration 0.8
// their drought damage rate is 0.02, 0.04 and 0.05; the salinity threshold
// lies far above any salt of the link.
std::string crop_files_items(const TestRun& t) {
    std::string rest = "decade crop fraction\n";
    std::string params = "decade crop P1..P11\n";
    const double rate[] = {0, 0.02, 0.04, 0.05};
    char line[160];
    for (int d = 1; d <= 36; ++d) {
        for (int crop = 1; crop <= 3; ++crop) {
            std::snprintf(line, sizeof line, "%10d%10d%10.1f\n", d, crop, 1.0);
            rest += line;
            std::snprintf(line, sizeof line, "%10d%10d%10.2f%10.2f%10.2f%10.2f%60.1f%10.1f\n", d, crop, rate[crop],
                          0.9, rate[crop], 0.8, 1000000.0, 0.0);
            params += line;
        }
    }
    t.write_file("rest.inp", rest);
    t.write_file("params.inp", params);
    // Svats 1 and 2 (cell (1,1)) and 5 (cell (2,1)) from surface water, 3 and 7 from groundwater.
    t.write_file("scap.inp",
                 "         1               1\n"
                 "         2               1\n"
                 "         3       1\n"
                 "         5               1\n"
                 "         7       1\n");
    return "resterend gewas rest\ngewasparameters params\nberegeningskosten ja\nscap_svat scap\n";
}

// A table row: the crop in 10 columns, then the numbers in fields of `width`.
std::string row(const char* first, const std::vector<double>& values, int width, int decimals) {
    std::string text = first;
    char field[64];
    for (double v : values) {
        std::snprintf(field, sizeof field, "%*.*f", width, decimals, v);
        text += field;
    }
    return text + "\n";
}
std::string crop_row(int crop, const std::vector<double>& values, int width, int decimals) {
    char first[16];
    std::snprintf(first, sizeof first, "%10d", crop);
    return row(first, values, width, decimals);
}
// A row of the damage-fraction table: the area with one decimal, then the
// fractions of drought, inundation, waterlogging, salinity and in total.
std::string damage_row(int crop, double ha, double drought, double total) {
    char first[32];
    std::snprintf(first, sizeof first, "%10d%15.1f", crop, ha);
    return row(first, {drought, 0, 0, 0, total}, 15, 2);
}

// The part of a yearly table from the title of `year` to the next title.
std::string year_block(const std::string& text, const std::string& title, int year) {
    const std::string head = title + std::to_string(year);
    const std::size_t from = text.find(head);
    if (from == std::string::npos) return {};
    const std::size_t to = text.find(title, from + head.size());
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

const std::string kAmountsHeader =
    "     Gewas         Areaal   Areaal oppw.     Areaal gw.   Bereg. oppw.     Bereg. gw.\n";
const std::string kCostsHeader =
    "     Gewas  Arbeidskosten  Energiekosten      Heffingen   Vaste kosten  Totale kosten\n";
const std::string kDamageHeader =
    "     Gewas         Areaal        Droogte      Inundatie    Verdrassing           Zout         Totaal\n";
const std::string kYieldHeader =
    "     Gewas         Areaal   AvgOpbrengst   PotOpbrengst   ActOpbrengst        Derving\n";
const std::string kValueHeader = "     Gewas       Prijs      Areaal   PotWaarde   ActWaarde     Derving\n";

// The built-in crop data of the crops in the runs: long-term potential
// transpiration and yield, base price.
struct CropData {
    double tpot, yield, price;
};
const CropData kGrass{379.9, 10500, 0.113};
const CropData kMaize{337.29, 14606, 0.111};
const CropData kPotatoes{327.03, 43818, 0.144};

// 4 % over 10 years.
const double kAnnuity = 0.04 * std::pow(1.04, 10.0) / (std::pow(1.04, 10.0) - 1.0);

void expect_cells(const TestRun& t, const std::string& file, const std::vector<double>& expected) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(t.exists(file));
    const std::vector<double> cells = grid_values(t.read_file(file));
    ASSERT_EQ(cells.size(), expected.size());
    for (std::size_t k = 0; k < cells.size(); ++k) EXPECT_NEAR(cells[k], expected[k], 0.0005) << "cell " << k;
}

void expect_block(const std::string& text, const std::string& title, int year, const std::string& block) {
    const std::string part = year_block(text, title, year);
    EXPECT_NE(part.find(block), std::string::npos) << "expected in " << title << year << ":\n"
                                                   << block << "\nwritten:\n"
                                                   << part;
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

// Both models over the generated link of two years: the output cells (1,1),
// (1,2), (2,1) and (2,3) of districts 7, 3, 7 and 12 carry maize (the land
// use of the larger svat 2), potatoes and grass twice; (1,1) and (2,1) are
// sprinkled from surface water, the others from groundwater. A cell of the
// zone grid is one hectare.
// Writes the link, the crop files and the control file of a run with both
// models on; `output_items` choose the print step, the MapStack index and
// the output format.
void write_both_models_run(TestRun& t, const std::string& output_items) {
    LinkFixture fixture;
    fixture.steps = 731;
    fixture.write(t);
    t.write_file("svat.bda", bda_bytes(fixture.steps));
    t.write_file("zone.asc",
                 "ncols 4\nnrows 2\nxllcorner 0.0\nyllcorner 0.0\ncellsize 100.0\nNODATA_value -9999\n"
                 "7 3 0 5\n7 -9999 12 5\n");
    const std::string items = crop_files_items(t);
    t.write_file("prices.inp", "crop price elasticity\n1 0.113 -1.0\n");
    t.write_file("run1.inp",
                 "PauseError No\nKELVARO preprocessor ja\nKELVARO main ja\nKELVARO rekenmodules abc\n"
                 "TimStart 20050101\nTimEnd 20061231\n" +
                     output_items + items + LinkFixture::control_items() +
                     "uitv. landgebruik out/landuse\nuitv. beregeningstype out/type\n"
                     "uitv. oppw.beregening out/sw\nuitv. gw.beregening out/gw\n"
                     "heffing gw.beregening 0.01\nKELVARO gewasdata waarde prices\n"
                     "uitv. arbeidskosten year/labour\nuitv. energiekosten year/energy\n"
                     "uitv. heffingen year/levies\nuitv. vaste kosten year/fixed\n"
                     "uitv. pot. gewasopbrengst year/potyield\nuitv. act. gewasopbrengst year/actyield\n"
                     "uitv. pot. gewaswaarde year/potvalue\nuitv. act. gewaswaarde year/actvalue\n"
                     "uitv. beregeningsgiften tabel tables/amounts\nuitv. beregeningskosten tabel tables/costs\n"
                     "uitv. dervingsfracties tabel tables/damage\nuitv. gewasopbrengst tabel tables/yield\n"
                     "uitv. gewaswaarde tabel tables/value\nuitv. gewasopbrengst euro tabel tables/keuro\n");
}

// The yearly grids (ESRI ASCII runs only) and district tables of a run of
// write_both_models_run against the hand values. The evaluation reads the
// damage fractions back as the per-step model wrote them: to six decimals
// in an ESRI ASCII grid, as 4-byte reals in an IDF grid.
void expect_both_models_results(const TestRun& t, bool ascii) {
    const std::string amounts = t.read_file("tables/amounts.out");
    const std::string costs = t.read_file("tables/costs.out");
    const std::string damage = t.read_file("tables/damage.out");
    const std::string yield = t.read_file("tables/yield.out");
    const std::string value = t.read_file("tables/value.out");
    const std::string keuro = t.read_file("tables/keuro.out");
    for (const std::string* table : {&costs, &damage, &yield, &value, &keuro}) {
        EXPECT_EQ(count_of(*table, "KELVARO gewassen: \n-  1: gras\n-  2: mais\n-  3: aardappelen\n"), 1);
    }

    const double nd = -9999.0;
    for (int y = 0; y < 2; ++y) {
        SCOPED_TRACE(y == 0 ? "2005" : "2006");
        const int year = 2005 + y;
        const std::string n = y == 0 ? "_0000.asc" : "_0001.asc";
        // The damage model's year: 1 mm (2005) or 2 mm (2006) of potential
        // transpiration a day; in 2005 a daily drought rate r on all 365
        // days leaves the survival 1 - r to the power 365 / 10.
        const double tpot = y == 0 ? 365.0 : 730.0;
        const auto loss = [&](double rate) {
            const double exact = y == 0 ? 1.0 - std::pow(1.0 - rate, 36.5) : 0.0;
            return ascii ? std::round(exact * 1e6) / 1e6 : static_cast<double>(static_cast<float>(exact));
        };
        const double grass_loss = loss(0.02), maize_loss = loss(0.04), potato_loss = loss(0.05);
        // Potential yield: the year's transpiration over the long-term one
        // times the long-term yield; actual yield: what the damage leaves.
        const double grass = tpot / kGrass.tpot * kGrass.yield;
        const double maize = tpot / kMaize.tpot * kMaize.yield;
        const double potato = tpot / kPotatoes.tpot * kPotatoes.yield;
        const double grass_act = (1 - grass_loss) * grass, maize_act = (1 - maize_loss) * maize,
                     potato_act = (1 - potato_loss) * potato;
        // Grass has elasticity -1: its price follows the mean potential yield.
        const double grass_price = kGrass.price * kGrass.yield / grass;

        // Sprinkled depths of the year: surface water 2 mm a day in 2005,
        // 1 mm in 2006; groundwater 1 mm and 3 mm.
        const double sw = y == 0 ? 730.0 : 365.0;
        const double gw = y == 0 ? 365.0 : 1095.0;
        const double fixed_sw = (0.025 + kAnnuity) * 1130.0, fixed_gw = (0.025 + kAnnuity) * 960.0;
        if (ascii) {
            expect_cells(t, "year/potyield" + n, {maize, potato, nd, nd, grass, nd, grass, nd});
            expect_cells(t, "year/actyield" + n, {maize_act, potato_act, nd, nd, grass_act, nd, grass_act, nd});
            expect_cells(t, "year/potvalue" + n,
                         {maize * kMaize.price, potato * kPotatoes.price, nd, nd, grass * grass_price, nd,
                          grass * grass_price, nd});
            expect_cells(t, "year/actvalue" + n,
                         {maize_act * kMaize.price, potato_act * kPotatoes.price, nd, nd, grass_act * grass_price, nd,
                          grass_act * grass_price, nd});
            expect_cells(t, "year/labour" + n, {sw * 0.25, gw * 0.25, nd, nd, sw * 0.25, nd, gw * 0.25, nd});
            expect_cells(t, "year/energy" + n, {sw * 0.78, gw * 0.78, nd, nd, sw * 0.78, nd, gw * 0.78, nd});
            // A levy of 0.01 Euro per m3 of groundwater: 10 m3 per mm on a hectare.
            expect_cells(t, "year/levies" + n, {0.0, gw * 0.1, nd, nd, 0.0, nd, gw * 0.1, nd});
            expect_cells(t, "year/fixed" + n, {fixed_sw, fixed_gw, nd, nd, fixed_sw, nd, fixed_gw, nd});
        }

        // District 7: grass and maize, both sprinkled from surface water.
        expect_block(amounts, "KELVARO beregeningsgiften: ", year,
                     "\nDistrict:          7\n" + kAmountsHeader + crop_row(1, {1, 1, 0, sw, 0}, 15, 1) +
                         crop_row(2, {1, 1, 0, sw, 0}, 15, 1) + row("    Totaal", {2, 2, 0, sw, 0}, 15, 1));
        const double cell_cost = sw * 0.25 + sw * 0.78 + fixed_sw;
        expect_block(costs, "KELVARO beregeningskosten: ", year,
                     "\nDistrict:          7\n" + kCostsHeader +
                         crop_row(1, {sw * 0.25, sw * 0.78, 0, fixed_sw, cell_cost}, 15, 1) +
                         crop_row(2, {sw * 0.25, sw * 0.78, 0, fixed_sw, cell_cost}, 15, 1) +
                         row("    Totaal", {sw * 0.5, sw * 1.56, 0, 2 * fixed_sw, 2 * cell_cost}, 15, 1));
        // All districts: the groundwater of potatoes (district 3) and of
        // grass in district 12 over their hectares.
        expect_block(amounts, "KELVARO beregeningsgiften: ", year,
                     "\nTotaal\n" + kAmountsHeader + crop_row(1, {2, 1, 1, sw, gw}, 15, 1) +
                         crop_row(2, {1, 1, 0, sw, 0}, 15, 1) + crop_row(3, {1, 0, 1, 0, gw}, 15, 1) +
                         row("    Totaal", {4, 2, 2, sw, gw}, 15, 1));
        expect_block(damage, "KELVARO dervingsfracties: ", year,
                     "\nDistrict:          7\n" + kDamageHeader +
                         damage_row(1, 1, grass_loss, grass_loss) + damage_row(2, 1, maize_loss, maize_loss));
        expect_block(yield, "KELVARO gewasopbrengst: ", year,
                     "\nDistrict:          7\n" + kYieldHeader +
                         crop_row(1, {1, kGrass.yield, grass, grass_act, grass - grass_act}, 15, 1) +
                         crop_row(2, {1, kMaize.yield, maize, maize_act, maize - maize_act}, 15, 1));
        // Thousands of euros at the year's price.
        const auto keuro_row = [](int crop, double price, double lt, double pot, double act) {
            const double k = price / 1000.0;
            return crop_row(crop, {1, lt * k, pot * k, act * k, (pot - act) * k}, 15, 1);
        };
        expect_block(keuro, "KELVARO gewasopbrengst in Keuro: ", year,
                     "\nDistrict:          7\n" + kYieldHeader +
                         keuro_row(1, grass_price, kGrass.yield, grass, grass_act) +
                         keuro_row(2, kMaize.price, kMaize.yield, maize, maize_act));
        // The value table prices the mean yields at the base price.
        const auto value_row = [](int crop, double price, double area, double base, double pot, double act) {
            char text[128];
            std::snprintf(text, sizeof text, "%10d%12.3f%12.2f%12.2f%12.2f%12.2f\n", crop, price, area, base * pot,
                          base * act, base * (pot - act));
            return std::string(text);
        };
        expect_block(value, "KELVARO gewaswaarde: ", year,
                     "\n" + kValueHeader + value_row(1, grass_price, 2, kGrass.price, grass, grass_act) +
                         value_row(2, kMaize.price, 1, kMaize.price, maize, maize_act) +
                         value_row(3, kPotatoes.price, 1, kPotatoes.price, potato, potato_act));
    }
}

TEST(YearlyEvaluationRun, BothModelsOnTwoYearsFromTheDamageGridsOfTheRun) {
    TestRun t;
    write_both_models_run(t, "OptDelTimPrn OneMonth\nMapStack ja\n");
    ASSERT_EQ(t.expect_stop([&] { main_program(t.run(), {"kelvaro", "run1"}); }), "End of program")
        << t.read_file("run1.err");
    EXPECT_EQ(t.run().evaluation.year_counter, 1);
    expect_both_models_results(t, true);
    const std::string log = t.log_text();
    EXPECT_EQ(count_of(log, " -Sprinkling cost for each district for year: 2006 [-] (file: tables/costs.out)"), 1);
    EXPECT_EQ(count_of(log, " -potential crop yield [-.ha-1] (file: year/potyield_0001.asc)"), 1);
}

// A svat whose table line writes 0.00 for its source sprinkles from nothing:
// the damage model marks its cell (2,3) with its nodata in the type grid, and
// the year ends take that cell for one that is not sprinkled. Every yearly
// grid and table is written, the cell costs nothing, and the run's yearly
// products are those of a run whose table leaves the svat out.
TEST(YearlyEvaluationRun, ASvatThatDoesNotSprinkleBesideOnesThatDo) {
    // The yearly grids and tables of a run whose table has the svat's line or not.
    const auto yearly_products = [](bool svat_line) {
        TestRun t;
        write_both_models_run(t, "OptDelTimPrn OneMonth\nMapStack ja\n");
        t.write_file("scap.inp", std::string("         1               1\n"
                                             "         2               1\n"
                                             "         3       1\n"
                                             "         5               1\n") +
                                     (svat_line ? "         7    0.00\n" : ""));
        std::map<std::string, std::string> files;
        EXPECT_EQ(t.expect_stop([&] { main_program(t.run(), {"kelvaro", "run1"}); }), "End of program")
            << t.read_file("run1.err");
        // The damage model's own grid keeps its nodata at the cell.
        EXPECT_EQ(grid_values(t.read_file("out/type.asc")).at(6), svat_line ? -9999.0 : 0.0);
        for (const char* folder : {"year", "tables"}) {
            if (!std::filesystem::is_directory(t.dir() + "/" + folder)) continue;
            for (const auto& entry : std::filesystem::directory_iterator(t.dir() + "/" + folder)) {
                const std::string name = std::string(folder) + "/" + entry.path().filename().string();
                files[name] = t.read_file(name);
            }
        }
        return files;
    };
    const std::map<std::string, std::string> with_line = yearly_products(true);
    EXPECT_EQ(with_line, yearly_products(false));

    const double nd = -9999.0;
    for (int y = 0; y < 2; ++y) {
        const std::string n = y == 0 ? "_0000.asc" : "_0001.asc";
        const double sw = y == 0 ? 730.0 : 365.0;  // the year's depths, as in the run of both models
        const double gw = y == 0 ? 365.0 : 1095.0;
        for (const auto& [grid, cells] :
             {std::pair{"year/labour" + n, std::vector<double>{sw * 0.25, gw * 0.25, nd, nd, sw * 0.25, nd, 0, nd}},
              std::pair{"year/levies" + n, std::vector<double>{0, gw * 0.1, nd, nd, 0, nd, 0, nd}}}) {
            SCOPED_TRACE(grid);
            ASSERT_EQ(with_line.count(grid), 1u);
            const std::vector<double> written = grid_values(with_line.at(grid));
            ASSERT_EQ(written.size(), cells.size());
            for (std::size_t k = 0; k < cells.size(); ++k) EXPECT_NEAR(written[k], cells[k], 0.0005) << k;
        }
    }
    EXPECT_EQ(with_line.count("tables/costs.out"), 1u);
    EXPECT_EQ(with_line.count("tables/value.out"), 1u);
}

// Yearly prints in IDF grids named without a series number: each year end
// finds the grids the per-step model has just written under the same name.
TEST(YearlyEvaluationRun, BothModelsInIdfGridsWithoutSeriesNumbers) {
    TestRun t;
    write_both_models_run(t, "OptDelTimPrn OneYear\nMapStack nee\nFormat output idf\n");
    ASSERT_EQ(t.expect_stop([&] { main_program(t.run(), {"kelvaro", "run1"}); }), "End of program")
        << t.read_file("run1.err");
    EXPECT_TRUE(t.exists("out/total.idf"));
    EXPECT_TRUE(t.exists("year/potyield.idf"));
    expect_both_models_results(t, false);
}

// The evaluation alone, on maps the user names, over a grid of 2 x 3
// hectare cells: districts of nine digits, a cell in zone 0.5 (no
// district) and one outside every zone. The yearly maps carry the date of
// the year's last day in their names; the damage fraction of drought is
// one file for both years.
struct UserMapsRun {
    static constexpr double nd = -9999.0;
    // Cells row by row: zone, land use (1 grass, 2 maize, 3 potatoes), area,
    // type of sprinkling.
    static constexpr double zone[6] = {123456789, 123456789, 987654321, 987654321, 0.5, nd};
    static constexpr double landuse[6] = {1, 2, 1, 3, 1, 1};
    static constexpr double area[6] = {20000, 10000, 30000, 10000, 10000, 10000};
    static constexpr double type[6] = {2, 1, 2, 1, 1, 1};
    static constexpr double energy_rate[6] = {1.0, 2.0, 0.5, 1.5, 1.0, 1.0};
    static constexpr double drought[6] = {0.1, 0.1, 0.2, 0.3, 0, 0};
    // Per year.
    static constexpr double tpot[2][6] = {{300, 250, 400, 380, 300, 300}, {350, 200, 420, 400, 300, 300}};
    static constexpr double total[2][6] = {{0.1, 0.2, 0.3, 0.4, 0, 0}, {0.05, 0.0, 0.15, 0.25, 0, 0}};
    static constexpr double sw[2][6] = {{0, 60, 0, 90, 5, 5}, {0, 30, 0, 45, 5, 5}};
    static constexpr double gw[2][6] = {{100, 0, 40, 0, 5, 5}, {50, 0, 80, 0, 5, 5}};

    static std::string grid(const double (&values)[6]) {
        std::ostringstream text;
        text.precision(12);
        text << "ncols 3\nnrows 2\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nNODATA_value -9999\n";
        for (int k = 0; k < 6; ++k) text << values[k] << (k % 3 == 2 ? "\n" : " ");
        return text.str();
    }

    TestRun t;

    UserMapsRun() {
        t.write_file("zones.asc", grid(zone));
        t.write_file("landuse.asc", grid(landuse));
        t.write_file("area.asc", grid(area));
        t.write_file("type.asc", grid(type));
        t.write_file("erate.asc", grid(energy_rate));
        t.write_file("drought.asc", grid(drought));
        for (int y = 0; y < 2; ++y) {
            const std::string date = y == 0 ? "20051231" : "20061231";
            t.write_file("maps/tpot" + date + ".asc", grid(tpot[y]));
            t.write_file("maps/total" + date + ".asc", grid(total[y]));
            t.write_file("maps/sw" + date + ".asc", grid(sw[y]));
            t.write_file("maps/gw" + date + ".asc", grid(gw[y]));
        }
        t.write_file("yields.inp", "crop yield tpot\n3 40000 400\n");
        t.write_file("run1.inp",
                     "PauseError No\nKELVARO main ja\nKELVARO rekenmodules abc\nTimStart 20050101\n"
                     "TimEnd 20061231\ndroogteschade ja\n"
                     "Zonal zones\nlandgebruik landuse\nareaal area.asc\nberegeningstype type\n"
                     "oppw.beregening maps/sw<Date>\ngw.beregening maps/gw<Date>\n"
                     "pot. verdamping maps/tpot<Date>\ndervingsfractie totaal maps/total<Date>\n"
                     "dervingsfractie droogte drought.asc\n"
                     "arbeidskosten 0.5\nenergiekosten erate\nrentevoet 0\n"
                     "KELVARO gewasdata opbrengst yields\n"
                     "uitv. arbeidskosten year/labour<Date>\nuitv. energiekosten year/energy<Date>\n"
                     "uitv. heffingen year/levies<Date>\nuitv. vaste kosten year/fixed<Date>\n"
                     "uitv. pot. gewasopbrengst year/potyield<Date>\nuitv. act. gewasopbrengst year/actyield<Date>\n"
                     "uitv. pot. gewaswaarde year/potvalue<Date>\nuitv. act. gewaswaarde year/actvalue<Date>\n"
                     "uitv. beregeningsgiften tabel tables/amounts\nuitv. beregeningskosten tabel tables/costs\n"
                     "uitv. dervingsfracties tabel tables/damage\nuitv. gewasopbrengst tabel tables/yield\n"
                     "uitv. gewaswaarde tabel tables/value\n");
    }

    std::string run() { return t.expect_stop([&] { main_program(t.run(), {"kelvaro", "run1"}); }); }
};

TEST(YearlyEvaluationRun, PerStepModelOffOnMapsTheUserNames) {
    UserMapsRun r;
    TestRun& t = r.t;
    ASSERT_EQ(r.run(), "End of program") << t.read_file("run1.err");
    // The cell of zone 0.5 is no district and not evaluated; the log says so once.
    EXPECT_EQ(count_of(t.log_text(), "WARNING yearly evaluation: 1 cells of zones.asc with a crop and a zone below 1 "
                                     "are no district and left out"),
              1);

    const double nd = UserMapsRun::nd;
    const CropData potatoes{400, 40000, kPotatoes.price};  // from the crop data file
    const CropData crop_of_cell[4] = {kGrass, kMaize, kGrass, potatoes};
    const std::string amounts = t.read_file("tables/amounts.out");
    const std::string costs = t.read_file("tables/costs.out");
    const std::string damage = t.read_file("tables/damage.out");
    const std::string yield = t.read_file("tables/yield.out");
    for (int y = 0; y < 2; ++y) {
        SCOPED_TRACE(y == 0 ? "2005" : "2006");
        const int year = 2005 + y;
        const std::string date = y == 0 ? "20051231.asc" : "20061231.asc";
        std::vector<double> pot(6, nd), act(6, nd), pot_value(6, nd), labour(6, nd), energy(6, nd), fixed(6, nd),
            levies(6, nd);
        for (int k = 0; k < 4; ++k) {
            const CropData& c = crop_of_cell[k];
            const double ha = UserMapsRun::area[k] / 10000.0;
            const bool surface = UserMapsRun::type[k] == 1.0;
            const double depth = surface ? UserMapsRun::sw[y][k] : UserMapsRun::gw[y][k];
            pot[k] = UserMapsRun::tpot[y][k] / c.tpot * c.yield;
            act[k] = (1.0 - UserMapsRun::total[y][k]) * pot[k];
            pot_value[k] = pot[k] * c.price;
            labour[k] = ha * depth * 0.5;
            energy[k] = ha * depth * UserMapsRun::energy_rate[k];
            levies[k] = 0.0;
            // No interest: the investment is written off in a straight line over 10 years.
            fixed[k] = ha * (0.025 + 0.1) * (surface ? 1130.0 : 960.0);
        }
        expect_cells(t, "year/potyield" + date, pot);
        expect_cells(t, "year/actyield" + date, act);
        expect_cells(t, "year/potvalue" + date, pot_value);
        expect_cells(t, "year/labour" + date, labour);
        expect_cells(t, "year/energy" + date, energy);
        expect_cells(t, "year/levies" + date, levies);
        expect_cells(t, "year/fixed" + date, fixed);

        // District 987654321: grass on 3 ha from groundwater (cell 3),
        // potatoes on 1 ha from surface water (cell 4).
        const double* g = UserMapsRun::gw[y];
        const double* s = UserMapsRun::sw[y];
        expect_block(amounts, "KELVARO beregeningsgiften: ", year,
                     "\nDistrict:  987654321\n" + kAmountsHeader + crop_row(1, {3, 0, 3, 0, g[2]}, 15, 1) +
                         crop_row(3, {1, 1, 0, s[3], 0}, 15, 1) + row("    Totaal", {4, 1, 3, s[3], g[2]}, 15, 1));
        // All districts: grass on 2 + 3 ha, its depth the mean over them.
        expect_block(amounts, "KELVARO beregeningsgiften: ", year,
                     "\nTotaal\n" + kAmountsHeader + crop_row(1, {5, 0, 5, 0, (2 * g[0] + 3 * g[2]) / 5}, 15, 1) +
                         crop_row(2, {1, 1, 0, s[1], 0}, 15, 1) + crop_row(3, {1, 1, 0, s[3], 0}, 15, 1) +
                         row("    Totaal", {7, 2, 5, (s[1] + s[3]) / 2, (2 * g[0] + 3 * g[2]) / 5}, 15, 1));
        expect_block(costs, "KELVARO beregeningskosten: ", year,
                     "\nDistrict:  987654321\n" + kCostsHeader +
                         crop_row(1, {labour[2], energy[2], 0, fixed[2], labour[2] + energy[2] + fixed[2]}, 15, 1) +
                         crop_row(3, {labour[3], energy[3], 0, fixed[3], labour[3] + energy[3] + fixed[3]}, 15, 1) +
                         row("    Totaal",
                             {labour[2] + labour[3], energy[2] + energy[3], 0, fixed[2] + fixed[3],
                              labour[2] + energy[2] + fixed[2] + labour[3] + energy[3] + fixed[3]},
                             15, 1));
        const double* d = UserMapsRun::drought;
        const double* tot = UserMapsRun::total[y];
        expect_block(damage, "KELVARO dervingsfracties: ", year,
                     "\nTotaal\n" + kDamageHeader +
                         damage_row(1, 5, (2 * d[0] + 3 * d[2]) / 5, (2 * tot[0] + 3 * tot[2]) / 5) +
                         damage_row(2, 1, d[1], tot[1]) + damage_row(3, 1, d[3], tot[3]) + "\nDistrict:  123456789\n");
        expect_block(yield, "KELVARO gewasopbrengst: ", year,
                     "\nDistrict:  987654321\n" + kYieldHeader +
                         crop_row(1, {3, kGrass.yield, pot[2], act[2], pot[2] - act[2]}, 15, 1) +
                         crop_row(3, {1, potatoes.yield, pot[3], act[3], pot[3] - act[3]}, 15, 1));
    }
}

// The days of the run that the day loop reached.
int days_reached(TestRun& t) {
    int days = 0;
    t.run().schedule.on_event = [&days](ScheduleEvent e, int) { days += e == ScheduleEvent::day ? 1 : 0; };
    EXPECT_EQ(t.expect_stop([&] { main_program(t.run(), {"kelvaro", "run1"}); }),
              "An error occurred - program stopped");
    return days;
}

// A designator of the yearly grids that cannot be written (decimals that no
// field of its width can show, or no digits) stops the run at its set-up,
// naming the item, before a day of the damage model: not at the first grid
// it would format, a year later.
TEST(YearlyEvaluationRun, AFormatItemThatCannotBeWrittenStopsTheRunBeforeItsFirstDay) {
    for (const char* item : {"Format kosten f12.2147483647", "Format opbrengst f12.2147483645", "Format waarde F9.9",
                             "Format kosten f3.3", "Format waarde f12.-1"}) {
        SCOPED_TRACE(item);
        TestRun t;
        write_both_models_run(t, std::string("OptDelTimPrn OneYear\nMapStack nee\n") + item + "\n");
        EXPECT_EQ(days_reached(t), 0);
        const std::string text = item;
        const std::string designator = text.substr(text.rfind(' ') + 1);
        EXPECT_EQ(t.read_file("run1.err"), "ERROR format designator " + designator + " cannot be written\n" +
                                                "ERROR check item: " + text.substr(0, text.rfind(' ')) +
                                                " in controlfile\n");
        EXPECT_FALSE(t.exists("out/total.asc"));
    }
}

// The zone map sets the geometry of the evaluation's maps: a land-use map of
// another stops the run at its set-up, naming that map.
TEST(YearlyEvaluationRun, ALandUseMapOfAnotherGeometryThanTheZoneMapStopsBeforeTheFirstDay) {
    TestRun t;
    write_both_models_run(t, "OptDelTimPrn OneYear\nMapStack nee\nlandgebruik landuse\n");
    t.write_file("landuse.asc",
                 "ncols 3\nnrows 2\nxllcorner 0.0\nyllcorner 0.0\ncellsize 100.0\nNODATA_value -9999\n"
                 "1 2 3\n1 2 3\n");
    EXPECT_EQ(days_reached(t), 0);
    EXPECT_EQ(t.read_file("run1.err"), "ERROR Ascii files have different setup\nERROR Check file: landuse.asc\n");
}

// Every map the year ends will read as an input of the run is held against
// the zone map before the first day: one of another geometry (cells of 50 m
// on a zone map of 100 m) stops the run there, naming the map as its read
// would at a year end; the maps of later years too.
TEST(YearlyEvaluationRun, AnInputMapOfAnotherGeometryStopsTheRunBeforeItsFirstDay) {
    const testing::MapAtFault cases[] = {
        {"a rate given as a map", "", "", "erate.asc"},
        {"the type of sprinkling", "", "", "type.asc"},
        {"the area", "", "", "area.asc"},
        {"the damage fraction of drought, one file for both years", "", "", "drought.asc"},
        {"the sprinkling of the second year, dated", "", "", "maps/sw20061231.asc"},
        {"the transpiration of the first year, dated", "", "", "maps/tpot20051231.asc"},
        {"the long-term transpiration, named as written", "arbeidskosten 0.5\n",
         "arbeidskosten 0.5\ngem. pot. verdamping ltpot.asc\n", "ltpot.asc"},
        {"the long-term yield", "arbeidskosten 0.5\n", "arbeidskosten 0.5\ngem. pot. gewasopbrengst ltyield\n",
         "ltyield.asc"},
        {"a yield of the year for module c alone", "KELVARO rekenmodules abc\n",
         "KELVARO rekenmodules c\npot. gewasopbrengst maps/pot<Date>\nact. gewasopbrengst maps/act<Date>\n",
         "maps/act20061231.asc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserMapsRun r;
        TestRun& t = r.t;
        if (*c.from != '\0') testing::replace_in_file(t, "run1.inp", c.from, c.to);
        for (const char* date : {"20051231", "20061231"}) {
            t.write_file(std::string("maps/pot") + date + ".asc", UserMapsRun::grid(UserMapsRun::area));
            t.write_file(std::string("maps/act") + date + ".asc", UserMapsRun::grid(UserMapsRun::area));
        }
        t.write_file("ltpot.asc", UserMapsRun::grid(UserMapsRun::area));
        t.write_file("ltyield.asc", UserMapsRun::grid(UserMapsRun::area));
        std::string other = t.read_file(c.map);
        other.replace(other.find("cellsize 100"), 12, "cellsize 50");
        t.write_file(c.map, other);
        testing::expect_geometry_stop_before_the_first_day(t, c.map);
    }
}

// A map the run will not read is not held against the zone map: one of a
// module that is off, or of a run that ends before its first year end, or
// the grids the per-step model writes for the year ends.
TEST(YearlyEvaluationRun, AMapTheRunWillNotReadDoesNotStopIt) {
    const testing::MapAtFault cases[] = {
        {"the rate map of module a, which is off", "KELVARO rekenmodules abc\n", "KELVARO rekenmodules bc\n",
         "erate.asc"},
        {"no year end", "TimEnd 20061231\n", "TimEnd 20051130\nOptDelTimPrn OneMonth\n", "erate.asc"},
        {"a long-term map without modules d and e", "arbeidskosten 0.5\n", "arbeidskosten 0.5\nGHGcm ghg\n",
         "ghg.asc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserMapsRun r;
        TestRun& t = r.t;
        testing::replace_in_file(t, "run1.inp", c.from, c.to);
        std::string other = UserMapsRun::grid(UserMapsRun::energy_rate);
        other.replace(other.find("cellsize 100"), 12, "cellsize 50");
        t.write_file(c.map, other);
        EXPECT_EQ(r.run(), "End of program") << t.read_file("run1.err");
    }
}

// The evaluation finds the year's damage grids by the last print time: a
// year end that is no print time would give it the grids of an earlier one.
TEST(YearlyEvaluationRun, BothModelsStopWhenAYearEndIsNoPrintTime) {
    TestRun t;
    t.write_file("run1.inp",
                 "PauseError No\nKELVARO preprocessor ja\nKELVARO main ja\nTimStart 20050101\nTimEnd 20061231\n"
                 "OptDelTimPrn OneDay\nFacDelTimPrn 7\n");
    EXPECT_EQ(t.expect_stop([&] { main_program(t.run(), {"kelvaro", "run1"}); }),
              "An error occurred - program stopped");
    EXPECT_EQ(t.run().frame.errors.message_lines[0],
              "ERROR Mismatch between year end and OptDelTimPrn times FacDelTimPrn");
    EXPECT_EQ(t.run().evaluation.year_counter, 0);
}

// A designator of another letter than f or i writes no grid: one log line
// at set-up says which, and the rest of the run is as it would be.
TEST(YearlyEvaluationRun, ADesignatorOfAnotherLetterLeavesItsGridsOutWithOneLogLine) {
    UserMapsRun r;
    TestRun& t = r.t;
    t.write_file("run1.inp", t.read_file("run1.inp") + "Format waarde e12.4\n");
    ASSERT_EQ(r.run(), "End of program") << t.read_file("run1.err");
    EXPECT_EQ(count_of(t.log_text(), "WARNING Format waarde e12.4 is neither an f nor an i designator: the grids of "
                                     "uitv. act. gewaswaarde and uitv. pot. gewaswaarde are not written\n"),
              1);
    for (const char* date : {"20051231", "20061231"}) {
        EXPECT_FALSE(t.exists(std::string("year/potvalue") + date + ".asc"));
        EXPECT_FALSE(t.exists(std::string("year/actvalue") + date + ".asc"));
        EXPECT_TRUE(t.exists(std::string("year/actyield") + date + ".asc"));
    }
}

TEST(YearlyEvaluationRun, YearlyGridsOpenWithGdal) {
    if (!gdal_test::gdal_present()) GTEST_SKIP() << "GDAL (gdalinfo, gdal_translate) is not installed";
    UserMapsRun r;
    ASSERT_EQ(r.run(), "End of program") << r.t.read_file("run1.err");
    const gdal_test::GdalGrid g = gdal_test::gdal_read(r.t.dir() + "/year/fixed20051231.asc");
    ASSERT_TRUE(g.read);
    EXPECT_TRUE(gdal_test::has_raster(g, 3, 2, 1000.0, 2000.0, 100.0));
    ASSERT_TRUE(g.has_nodata);
    EXPECT_EQ(g.nodata, -9999.0);
    ASSERT_EQ(g.values.size(), 6u);
    EXPECT_NEAR(g.values[0], 2 * 0.125 * 960.0, 0.0005);
    EXPECT_EQ(g.values[4], -9999.0);  // zone 0.5: no district
}

}  // namespace
}  // namespace kelvaro
