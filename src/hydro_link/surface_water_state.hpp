// What the link keeps of the surface-water domain (runoff links of svats,
// the link graph of the units, the balance tables of the output areas) and of
// the further input tables.
//
// The numbers that key the tables come from the model's files, so a table is
// never sized by the span of its numbers: an entry exists only for a number a
// file names, and every other number of the table's range reads as an empty
// entry.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace kelvaro {

struct IdList {
    int id = 0;                // the owner's number, or what the table gives an empty entry
    std::vector<int> members;  // in the order they were added
    int count() const { return static_cast<int>(members.size()); }
};

// One list per number from `first` to `last`.
class IdListTable {
public:
    int first = 999999;
    int last = -999999;
    bool allocated = false;

    // Entries of their own for `numbers` that lie in the range (each once);
    // every entry, stored or not, starts with id `empty_id` and no members.
    void create(int first_number, int last_number, std::vector<int> numbers, int empty_id) {
        first = first_number;
        last = last_number;
        empty_.id = empty_id;
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        std::erase_if(numbers, [&](int n) { return n < first || n > last; });
        numbers_ = std::move(numbers);
        entries_.assign(numbers_.size(), empty_);
        allocated = true;
    }
    // Null for a number without an entry of its own.
    const IdList* find(int number) const {
        const auto it = std::lower_bound(numbers_.begin(), numbers_.end(), number);
        if (it == numbers_.end() || *it != number) return nullptr;
        return &entries_[static_cast<std::size_t>(it - numbers_.begin())];
    }
    IdList* find(int number) { return const_cast<IdList*>(std::as_const(*this).find(number)); }
    const IdList& entry(int number) const {
        const IdList* e = find(number);
        return e != nullptr ? *e : empty_;
    }
    // The numbers with an entry of their own, ascending, and their entries.
    const std::vector<int>& numbers() const { return numbers_; }
    const std::vector<IdList>& entries() const { return entries_; }
    std::vector<IdList>& entries() { return entries_; }
    // Empties the table: no range, no entries.
    void release() { *this = IdListTable{}; }

private:
    std::vector<int> numbers_;
    std::vector<IdList> entries_;
    IdList empty_;
};

// Appends `number` unless the list holds it already.
inline void add_once(IdList& list, int number) {
    if (std::find(list.members.begin(), list.members.end(), number) == list.members.end()) {
        list.members.push_back(number);
    }
}

inline constexpr int kNoArea = -99;
inline constexpr int kNoSvatUnit = -9999;

// The two result files of the surface-water domain, open from the first read
// to the end of the run (their units 0 before).
struct SurfaceWaterReader {
    std::string units_path;
    std::string links_path;
    int units_file = 0;
    int links_file = 0;
    std::vector<int> needed_positions;  // ascending, each once
    std::vector<double> step_values;    // per variable position of the units file
    std::vector<unsigned char> buffer;
};

struct SurfaceWaterState {
    // Per svat of the runoff-link table the units it runs off to (id = the
    // svat, 0 for a number of the range without a record).
    IdListTable svat_runoff_links;
    IdListTable downstream_links;        // per unit its downstream neighbours
    IdListTable upstream_links;          // per unit its upstream neighbours

    // Built by the domain's set-up and kept to the end of the run.
    IdListTable unit_svat_lists;   // per unit the svats that run off to it; id u or -9999
    IdListTable area_unit_lists;   // per output area its units (emptied at the end of the set-up)
    IdListTable unit_areas;        // per unit: id = its output area, -99 for none
    IdListTable inflow_links;      // per unit: id = area, members = 1-based positions of links
    IdListTable outflow_links;     // likewise
    std::vector<int> outlet_counts;  // area n is outlet_counts[n - 1]
    std::vector<double> link_values;  // of the step last read, per link position
    SurfaceWaterReader reader;
};

// The tables of the further input files (land use, crop files, goto and resv
// links, compartments).
struct FurtherTables {
    IdListTable goto_downstream;
    IdListTable goto_upstream;
    IdListTable resv_downstream;
    IdListTable resv_upstream;

    // Land-use codes 1 to `highest_landuse_code`; a code without a record has
    // value 0 and the name that records of value 0 give (blank when none).
    int highest_landuse_code = 0;
    std::vector<std::pair<int, int>> landuse_values;          // (code, value), ascending codes
    std::vector<std::pair<int, std::string>> crop_file_names;  // (code, name), ascending codes
    std::string unlisted_crop_file_name;
    std::string crop_directory;
    bool crop_directory_set = false;

    std::vector<double> compartments;  // index i is compartments[i - 1]
    bool compartments_read = false;
};

}  // namespace kelvaro
