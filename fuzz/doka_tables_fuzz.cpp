// The DOKA damage tables of crop 1 on soil 1. Input: the table grid (written
// as both the wet and the drought table), then the index grid (written as all
// four index grids). The set is opened, the tables loaded and looked up.
#include <cstddef>
#include <cstdint>

#include "evaluation/doka_tables.hpp"
#include "support/fuzz_frame.hpp"
#include "support/kept_grid_state.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzzing::split_parts(data, size, 2);
    fuzzing::FuzzFrame f;
    Frame& frame = f.frame();
    fuzzing::KeptGridState grids;
    DokaTables tables;
    f.write_file("doka/dka1-1-1.asc", parts[0]);
    f.write_file("doka/dka1-1-2.asc", parts[0]);
    for (const char* name : {"doka/dka-row-1.asc", "doka/dka-col-1.asc", "doka/dka-row-2.asc", "doka/dka-col-2.asc"}) {
        f.write_file(name, parts[1]);
    }
    fuzzing::run_reader([&] {
        f.use_control_file("PauseError No\n");
        const double crops[] = {1, 3, -9999};
        const double soils[] = {1, 80, 1};
        number_doka_table_pairs(tables, "doka/", crops, soils);
        open_doka_set(frame, grids, tables, 1, 1);
        load_doka_tables(frame, grids, tables, 1, 1);
        for (long long depth : {-5LL, 0LL, 1LL, 2LL, 40LL, 1000000000LL}) {
            for (int kind : {kDokaWet, kDokaDrought}) {
                twr_table_lookup(tables, tables.layer_of(1, 1, kind), depth, depth / 2, kind);
            }
        }
    });
    return 0;
}
