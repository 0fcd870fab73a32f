// The svat tables. Input: control-file lines (a "Luse" block, say), then the
// table, read as the cell-to-svat table of a 3 x 4 zone grid and as the svat
// attribute table, each on a fresh frame.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hydro_link/hydro_link_state.hpp"
#include "hydro_link/key_files.hpp"
#include "hydro_link/svat_tables.hpp"
#include "support/fuzz_frame.hpp"

using namespace kelvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzzing::split_parts(data, size, 2);
    const std::string items = "mod2svat  t\narea_svat  t\n" + parts[0];
    fuzzing::read_on_fresh_frame<HydroLinkState>("t.inp", parts[1], items, [](Frame& frame, HydroLinkState& link) {
        // The svats a key file would list.
        set_min_unit_number(link, kSvatDomain, 1);
        set_max_unit_number(link, kSvatDomain, 9);
        link.presence_masks[kSvatDomain - 1].assign({1, 2, 3, 5, 7, 9});
        read_mod2svat(frame, link, kSvatDomain, 3, 4);
        const GridCellTable& table = link.grid_cell_table(kSvatDomain);
        for (int r = 0; r <= 4; ++r) {
            for (int c = 0; c <= 5; ++c) table.members(r, c);
        }
    });
    fuzzing::read_on_fresh_frame<HydroLinkState>("t.inp", parts[1], items, [](Frame& frame, HydroLinkState& link) {
        read_area_svat(frame, link, kSvatDomain);
        read_area_svat(frame, link, kVgDomain);
    });
    return 0;
}
