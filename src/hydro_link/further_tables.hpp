// The further input tables of the hydrological model (goto and resv links of
// surface-water units, land-use values and crop files, compartments) and the
// link's small accessors of unit-number ranges.
#pragma once

#include <string>
#include <vector>

namespace kelvaro {

class Frame;
class HydroLinkState;
struct FurtherTables;

// "goto_res": per surface-water unit its downstream and upstream units, a
// repeated link listed again.
// No run calls this; it is kept, and GotoLinks tests it.
void read_goto_links(Frame& frame, HydroLinkState& link);
// "resv_res" likewise; without the item nothing is read, unless the link key
// file holds "rvbw" or "rvfw" links, which stops the run.
// No run calls this; it is kept, and ResvLinks tests it.
void read_resv_links(Frame& frame, HydroLinkState& link);

// "luse_svat" (necessary for domain 3) into the value per land-use code, then
// the crop files of "vg2crp_svat".
// No run calls this; it is kept, and LandUseAndCropFiles tests it.
void read_land_use_and_crop_files(Frame& frame, HydroLinkState& link, int domain);
// "vg2crp_svat" (necessary for domain 3): the crop file of every land-use code
// whose value a record names, behind "DirCropFiles" when that item is given.
// No run calls this; it is kept, and LandUseAndCropFiles tests it.
void read_crop_file_table(Frame& frame, HydroLinkState& link, int domain);

// "compartimenten", once until freed: the value per index 1 to the number of
// data lines.
// No run calls this; it is kept, and Compartments tests it.
void read_compartments(Frame& frame, HydroLinkState& link);
// No run calls this; it is kept, and Compartments tests it.
void free_compartments(HydroLinkState& link);

// The value and crop file of a land-use code: 0 and blank outside 1 to the
// highest code.
// No run calls this; it is kept, and LandUseAndCropFiles tests it.
int landuse_value(const FurtherTables& tables, int code);
// No run calls this; it is kept, and LandUseAndCropFiles tests it.
std::string crop_file_name(const FurtherTables& tables, int code);

// Values indexed by the numbers from `first` on.
struct UnitRangeArray {
    int first = 0;
    std::vector<int> values;
    int last() const { return first + static_cast<int>(values.size()) - 1; }
};
// The target made afresh over the domain's unit-number range (1 svat,
// 2 the surface-water numbers, 3 vg, any other 0 to 0), element i taken from
// the source's element i. The source must cover the range (std::out_of_range
// otherwise).
// No run calls this; it is kept, and UnitRangeArray tests it.
void copy_to_unit_range_array(const HydroLinkState& link, const UnitRangeArray& source, UnitRangeArray& target,
                              int domain);

// No run calls this; it is kept, and UnitRangeArray tests it.
void set_first_sw_number(HydroLinkState& link, int number);
// No run calls this; it is kept, and UnitRangeArray tests it.
void set_last_sw_number(HydroLinkState& link, int number);

}  // namespace kelvaro
