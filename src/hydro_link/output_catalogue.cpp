#include "hydro_link/output_catalogue.hpp"

#include <string>

namespace kelvaro {

std::string output_name(int domain, int slot) {
    const SlotEntry* e = slot_entry(domain, slot);
    if (e == nullptr) return {};
    // The type of sprinkling is asked for by the name of the area slots.
    if (domain == 1 && slot == kSlotTsprCal) return "sv_area_Tspr";
    return std::string(domain_slots(domain)->prefix).append(e->name);
}

}  // namespace kelvaro
