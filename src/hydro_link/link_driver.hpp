// The one entry of the hydrological link: its set-up before the day loop and
// its update on the days the damage model needs results.
#pragma once

#include <optional>
#include <string_view>

namespace kelvaro {

class Frame;
class GridState;
class HydroLinkState;

inline constexpr int kLinkSetup = 1;
inline constexpr int kLinkUpdate = 2;

// Action 1 reads the key and timer files, sets the domain up, reads the type
// of sprinkling and the first model step and salt; action 2 brings the cells
// to the model step whose time has come (and the salt likewise); any other
// action only shows the closing line. The period sums are the caller's.
void update_hydro_link(Frame& frame, GridState& grids, HydroLinkState& link, int domain, int action,
                       std::optional<std::string_view> key_file_name = std::nullopt,
                       std::optional<std::string_view> key_item = std::nullopt);

// The type of sprinkling per selected cell from the table "scap_svat".
void read_sprinkling_sources(Frame& frame, HydroLinkState& link, int domain);

}  // namespace kelvaro
