#include "hydro_link/output_selection.hpp"

#include "hydro_link/hydro_link_state.hpp"

namespace kelvaro {

void zero_domain_layer_values(HydroLinkState& link) {
    for (int domain = 1; domain <= kDomainCount; ++domain) {
        if (!link.key_description(domain).complete) continue;
        GridDefinition& set = link.period_layers(domain);
        const int per_area = domain_spec(domain)->per_area_slots;
        for (int s = 1; s <= per_area && static_cast<std::size_t>(s) <= set.layers.size(); ++s) {
            zero_layer_values(layer_in_slot(set, s));
        }
    }
}

}  // namespace kelvaro
