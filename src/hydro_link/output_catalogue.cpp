#include "hydro_link/output_catalogue.hpp"

#include <string>

namespace kelvaro {

std::string output_name(int domain, int slot) {
    const DomainSlots* d = domain_slots(domain);
    if (d == nullptr || slot < 1 || slot > d->slot_count) return {};
    // The type of sprinkling is asked for by the name of the area slots.
    if (domain == 1 && slot == kSlotTsprCal) return "sv_area_Tspr";
    std::string name(d->prefix);
    name += d->slots[static_cast<std::size_t>(slot - 1)].name;
    return name;
}

}  // namespace kelvaro
