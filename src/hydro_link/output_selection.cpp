/*
 * Chooses, for one domain, which result slots a run keeps, creates a layer for each chosen slot
 * and links it to the key-file variables that feed it. build_output_variable_list reads the "Table
 * Items" settings once and resets the domain's links, required flags and selected flags, in that
 * order, because select() reads the required flags. It then runs the SlotSelection routine for the
 * domain, which queues layers in its PendingLayers, and last calls make_values to build all their
 * values at once. A slot counts as selected when it is listed or required, but it is written only
 * when listed. The lookup helpers work with 1-based positions.
 */
#include "hydro_link/output_selection.hpp"

#include <initializer_list>
#include <utility>

#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"
#include "hydro_link/hydro_link_state.hpp"

namespace kelvaro {

namespace {

// Slots and rows are 1-based, while the catalogue vectors are 0-based: slot 1 maps to element 0.
constexpr std::size_t index(int slot) { return static_cast<std::size_t>(slot - 1); }

void read_selection_settings(Frame& frame, OutputSelectionSettings& settings) {
    // Only the first call reads the settings, so every domain uses the rows, directory and
    // discharge unit read at that call.
    if (settings.read) return;
    const ItemTable table = read_table_items(frame, "O");
    settings.rows.clear();
    for (const ItemTable::Row& row : table.rows) settings.rows.push_back({row.name, row.unit});
    settings.layers_directory = std::string(trim_right(get_layers_directory(frame)));
    // Empty when the model step is none of the three known steps.
    settings.discharge_unit = discharge_unit_of(frame.state.model_step);
    settings.read = true;
}

// c.required must already be sized to the domain's slot count; set_required_output_slots does
// this.
void require(OutputVariableCatalogue& c, std::initializer_list<int> slots) {
    for (int s : slots) c.required[index(s)] = true;
}

// A switch item given as yes: its first word, in lower case, "ja" or "yes".
bool item_says_yes(Frame& frame, std::string_view item) {
    const std::optional<std::string> value = optional_control_item(frame, item);
    // A missing item counts as no.
    if (!value) return false;
    const std::string answer = to_lower_case(trim_right(*value));
    return answer == "ja" || answer == "yes";
}

// Builds the selection of one domain; the members share the domain's tables.
class SlotSelection {
public:
    // Holds references to the link's catalogue, settings and layer set for this domain, so `link`
    // must outlive the object.
    SlotSelection(Frame& frame, HydroLinkState& link, int domain)
        : frame_(frame),
          link_(link),
          domain_(domain),
          catalogue_(link.catalogue(domain)),
          settings_(link.selection_settings),
          layers_(link.layers(domain)) {}

    bool listed(int slot) const { return find_requested_output_item(link_, output_name(domain_, slot)) > 0; }

    // Selected when listed or required; returns the selection.
    bool select(int slot) {
        // A slot that is only required is still selected and gets a layer, but create_slot_layer
        // marks that layer as not written.
        const bool on = listed(slot) || catalogue_.is_required(slot);
        catalogue_.selected[index(slot)] = on;
        return on;
    }

    // The layer of a selected slot in `set`: written only when listed, in the
    // wanted unit of its first row.
    void create_slot_layer(GridDefinition& set, int slot, std::string_view name, std::string_view out_name,
                           std::string_view description, std::string_view read_unit, bool keep_write_unit = false) {
        const int row = find_requested_output_item(link_, out_name);
        const bool is_listed = row > 0;
        std::string write_unit(read_unit);
        // Example: read unit "kg" with the listed row's unit "g" gives the write unit "g"; with
        // keep_write_unit the write unit stays "kg".
        if (is_listed && !keep_write_unit) write_unit = settings_.rows[index(row)].unit;
        const std::string file_name = settings_.layers_directory + "\\" + std::string(name);
        pending_.create(set, slot, description, read_unit, std::string_view(write_unit), file_name, is_listed, set);
    }
    void create_slot_layer(int slot, std::string_view description, std::string_view read_unit,
                           bool keep_write_unit = false) {
        create_slot_layer(layers_, slot, slot_name(domain_, slot), output_name(domain_, slot), description,
                          read_unit, keep_write_unit);
    }

    // The values of the slots' layers, all together on the team.
    void make_values() { pending_.make_values(frame_.team(), frame_.sharing.cells); }

    // A slot with the texts of svat slot `svat_slot`, when selected.
    void register_area_slot(int slot, int svat_slot) {
        // The entry is svat_slot - kSlotETactCalc, so kSlotETactCalc itself uses entry 0.
        const FixedSlotText& text = kSvatFixedSlots[index(svat_slot) - (kSlotETactCalc - 1)];
        if (select(slot)) create_slot_layer(slot, text.description, text.unit);
    }
    void register_area_slots(int first, int last) {
        // Slot first + k takes the texts of svat slot kSlotAreaAr + k. This lets the other
        // domains' area slots reuse the svat area texts.
        for (int slot = first; slot <= last; ++slot) register_area_slot(slot, kSlotAreaAr + slot - first);
    }

    void set_link(int slot, std::vector<int> sources, std::vector<int> slots) {
        // `slot` must lie within the per-area slots, because links is sized to per_area_slots.
        OutputVariableLink& l = catalogue_.links[index(slot)];
        l.count = static_cast<int>(sources.size());
        l.sources = std::move(sources);
        l.slots = std::move(slots);
        l.in_use = true;
    }

    void visit_model_slot(int slot, bool keep_write_unit = false) {
        if (select(slot)) link_model_slot(slot, keep_write_unit);
    }

    // A selected model slot fed by its key-file variable, in the variable's
    // unit (a summed slot: the discharge unit).
    void link_model_slot(int slot, bool keep_write_unit = false) {
        const KeyDescription& key = link_.key_description(domain_);
        // p is the 1-based key position; a name missing from the key file raises 5001.
        const int p = find_key_variable(frame_, link_, domain_, slot_name(domain_, slot));
        set_link(slot, {p}, {slot});
        std::string unit = key.units[index(p)];
        // Per-area units of the vg domain become totals: "kg/ha" becomes "kg" and "m2/m2" becomes
        // "m2".
        if (domain_ == kVgDomain) {
            if (unit == "kg/ha") unit = "kg";
            if (unit == "m2/m2") unit = "m2";
        } else if (aggregation_kind(domain_, slot) == kSummed) {
            unit = settings_.discharge_unit;
        }
        create_slot_layer(slot, key.descriptions[index(p)], unit, keep_write_unit);
    }

    // A calculated slot fed by the key-file variables of the model slots it
    // is made of.
    void link_sources(int slot, std::initializer_list<int> slots) {
        std::vector<int> sources;
        // Sources stay in the order of `slots`, matching the slots stored beside them.
        for (int s : slots) sources.push_back(find_key_variable(frame_, link_, domain_, slot_name(domain_, s)));
        set_link(slot, std::move(sources), slots);
    }

    void svat_per_step() {
        register_area_slots(kSlotAreaAr, kSlotAreaDprz);
        register_area_slot(kSlotTsprCal, kSlotTsprCal);
        // Each evapotranspiration is the interception and one transpiration.
        constexpr std::pair<int, int> kCalculated[] = {{kSlotETactCalc, kSlotTact}, {kSlotETpotCalc, kSlotTpot}};
        for (const auto& [slot, transpiration] : kCalculated) {
            // This must run before the model-slot loop, so that the interception and transpiration
            // slots get selected and linked there even when nobody lists them.
            if (listed(slot)) require(catalogue_, {kSlotEic, transpiration});
        }
        for (int slot = 1; slot <= kSvatModelSlots; ++slot) visit_model_slot(slot);
        for (const auto& [slot, transpiration] : kCalculated) {
            // The calculated slots follow their listing only; a required flag does not select
            // them.
            const bool on = listed(slot);
            catalogue_.selected[index(slot)] = on;
            if (!on) continue;
            link_sources(slot, {kSlotEic, transpiration});
            create_slot_layer(slot, kSvatFixedSlots[index(slot) - index(kSlotETactCalc)].description,
                              settings_.discharge_unit);
        }
        if (select(kSlotSalt)) {
            set_link(kSlotSalt, {-9999}, {kSlotSalt});
            create_slot_layer(kSlotSalt, kSvatFixedSlots[2].description, kSvatFixedSlots[2].unit);
        }
    }

    // The hydrological-year statistics keep the groundwater level only.
    void svat_statistics() {
        // This mode keeps only these three area slots and the groundwater slot.
        for (int slot : {kSlotAreaAr, kSlotAreaGl, kSlotAreaLu}) register_area_slot(slot, slot);
        // The reset is needed because the loop below reads the Gt flag as it goes. Slots before
        // kGxgSlotGt see it false, and slots after it see Gt's own choice.
        catalogue_.gxg_selected.fill(false);
        // keep_write_unit keeps the groundwater layer in its key-file unit even when the slot is
        // listed.
        visit_model_slot(kSlotHgw, true);
        GridDefinition& gxg = link_.gxg_layers;
        for (int g = 1; g <= kGxgSlotCount; ++g) {
            const GxgSlotEntry& entry = kGxgSlots[index(g)];
            // A listed Gt therefore turns on every later GxG slot, even unlisted ones.
            const bool on = find_requested_output_item(link_, entry.output_name) > 0 ||
                            (g != kGxgSlotGt && catalogue_.gxg_selected[index(kGxgSlotGt)]);
            catalogue_.gxg_selected[index(g)] = on;
            if (!on) continue;
            // Grows the layer list to g entries, so that slot g fits.
            if (static_cast<std::size_t>(g) > gxg.layers.size()) gxg.layers.resize(index(g) + 1);
            create_slot_layer(gxg, g, entry.name, entry.output_name, entry.description, entry.unit);
            // The file name that create_slot_layer built from the layers directory is emptied.
            layer_in_slot(gxg, g).FileName.clear();
        }
    }

    void surface_water() {
        register_area_slots(kSwSlotAreaAr, kSwSlotAreaAr + 4);
        // As with the svat domain, the required flags must be set before the model-slot loop.
        if (listed(kSwSlotVusCalc)) require(catalogue_, {1, 2, 5});
        if (listed(kSwSlotVdsCalc)) require(catalogue_, {3, 4, 6});
        for (int slot = 1; slot <= kSwModelSlots; ++slot) visit_model_slot(slot);
        for (int slot : {kSwSlotVdsCalc, kSwSlotVusCalc}) {
            if (select(slot)) {
                // The description entry is slot - kSwSlotVusCalc, so kSwSlotVusCalc uses entry 0.
                create_slot_layer(slot, kSwCalculatedDescriptions[index(slot - kSwSlotVusCalc + 1)],
                                  settings_.discharge_unit);
            }
        }
        // These sums run after the model loop, so their sources that are already selected keep the
        // link and layer made there.
        sw_sum_slot(kSwSlotVdrCalc, {12, 14, 16, 18, 20});
        sw_sum_slot(kSwSlotVifCalc, {13, 15, 17, 19, 21});
    }

    void vg() {
        register_area_slots(kVgSlotAreaAr, kVgSlotAreaAr + 4);
        for (int slot = 1; slot <= kVgModelSlots; ++slot) visit_model_slot(slot);
    }

private:
    void sw_sum_slot(int slot, std::initializer_list<int> slots) {
        if (!select(slot)) return;
        link_sources(slot, slots);
        // Every selected slot gets a layer, the sources marked here included.
        for (int s : slots) {
            // Skipping slots that are already selected stops them from being linked twice or
            // getting a second layer.
            if (catalogue_.is_selected(s)) continue;
            catalogue_.selected[index(s)] = true;
            link_model_slot(s);
        }
        create_slot_layer(slot, kSwCalculatedDescriptions[index(slot - kSwSlotVusCalc + 1)],
                          settings_.discharge_unit);
    }

    Frame& frame_;
    HydroLinkState& link_;
    int domain_;
    OutputVariableCatalogue& catalogue_;
    OutputSelectionSettings& settings_;
    GridDefinition& layers_;
    PendingLayers pending_;
};

}  // namespace

int find_requested_output_item(const HydroLinkState& link, std::string_view name) {
    // If names repeat, the first matching row wins.
    name = trim_right(name);
    const auto& rows = link.selection_settings.rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (trim_right(rows[i].name) == name) return static_cast<int>(i) + 1;
    }
    return -1;
}

int find_key_variable(Frame& frame, const HydroLinkState& link, int domain, std::string_view name) {
    const int p = link.key_description(domain).find_name(name);
    // A position of 0 means the key file lacks the name.
    if (p == 0) raise_error(frame, 5001, trim_right(name));
    return p;
}

void set_required_output_slots(Frame& frame, HydroLinkState& link, int domain) {
    const DomainSlots* slots_of_domain = domain_slots(domain);
    if (slots_of_domain == nullptr) return;
    OutputVariableCatalogue& c = link.catalogue(domain);
    // The flags are reset to all false on each call, so flags from an earlier call do not carry
    // over.
    c.required.assign(static_cast<std::size_t>(slots_of_domain->slot_count), false);
    if (domain == kSvatDomain) {
        require(c, {kSlotEic, kSlotTpot, kSlotAreaAr, kSlotAreaGl, kSlotAreaSl, kSlotAreaLu, kSlotAreaDprz});
        // Here the item only has to be present, whatever its value; the switches below need "ja"
        // or "yes".
        if (optional_control_item(frame, "uitv. act. verdamping")) require(c, {kSlotTact});
        if (item_says_yes(frame, "droogteschade")) require(c, {kSlotTrel});
        if (item_says_yes(frame, "verdrassingsschade")) require(c, {kSlotHgw, kSlotTrel});
        if (item_says_yes(frame, "inundatieschade")) require(c, {kSlotHgw});
        if (item_says_yes(frame, "zoutschade")) require(c, {kSlotSalt});
        if (item_says_yes(frame, "beregeningskosten")) require(c, {kSlotPsgw, kSlotPssw, kSlotTsprCal});
    } else {
        // The other domains require only their area slot.
        require(c, {slots_of_domain->area_slot});
    }
}

std::string discharge_unit_of(std::string_view model_time_step) {
    model_time_step = trim_right(model_time_step);
    if (model_time_step == "OneSecond") return "m3.s-1";
    if (model_time_step == "OneHour") return "m3.hr-1";
    if (model_time_step == "OneDay") return "m3.d-1";
    return {};
}

int find_requested_item_index(Frame& frame, const HydroLinkState& link, std::string_view name, bool must_exist) {
    const int row = find_requested_output_item(link, name);
    if (row < 0 && must_exist) raise_error(frame, 5032, trim_right(name));
    return row;
}

int find_slot_by_name(Frame& frame, int domain, std::string_view name) {
    if (domain_slots(domain) == nullptr) return 0;
    const int slot = slot_by_name(domain, name);
    // A slot of 0 means the domain has no slot with that name.
    if (slot == 0) raise_error(frame, 5031, trim_right(name));
    return slot;
}

void build_output_variable_list(Frame& frame, HydroLinkState& link, int domain) {
    read_selection_settings(frame, link.selection_settings);
    const DomainSlots* slots_of_domain = domain_slots(domain);
    if (slots_of_domain == nullptr) return;
    OutputVariableCatalogue& c = link.catalogue(domain);
    // Links are sized to the per-area slots only, while the flags cover every slot.
    c.links.assign(static_cast<std::size_t>(slots_of_domain->per_area_slots), OutputVariableLink{});
    set_required_output_slots(frame, link, domain);
    c.selected.assign(static_cast<std::size_t>(slots_of_domain->slot_count), false);

    SlotSelection selection(frame, link, domain);
    if (domain == kSvatDomain) {
        // Run mode 2 selects the hydrological-year statistics instead of the per-step output.
        if (frame.state.run_mode == 2) {
            selection.svat_statistics();
        } else {
            selection.svat_per_step();
        }
    } else if (domain == kSurfaceWaterDomain) {
        selection.surface_water();
    } else {
        selection.vg();
    }
    // Runs once after every layer has been created, so all the values are made together on the
    // team.
    selection.make_values();
}

void free_domain_layers(HydroLinkState& link, int domain) {
    if (domain_slots(domain) == nullptr) return;
    for (Layer& layer : link.layers(domain).layers) free_layer(layer);
}

void zero_domain_layer_values(HydroLinkState& link) {
    link.for_each_domain_in_use([&](int domain) {
        GridDefinition& set = link.period_layers(domain);
        const int per_area = domain_slots(domain)->per_area_slots;
        // The loop stops at whichever is smaller, the per-area slot count or the set's layer
        // count, so a shorter set is zeroed only as far as it reaches.
        for (int s = 1; s <= per_area && static_cast<std::size_t>(s) <= set.layers.size(); ++s) {
            zero_layer_values(layer_in_slot(set, s));
        }
    });
}

double entity_table_value(const HydroLinkState& link, int domain) {
    if (domain_slots(domain) == nullptr) return 0.0;
    const TimeTable& table = link.time_table(domain);
    // current_step is 1-based; any step outside 1..size gives 0.
    if (table.current_step < 1 || table.current_step > static_cast<int>(table.steps.size())) return 0.0;
    return table.step(table.current_step).date_time;
}

}  // namespace kelvaro
