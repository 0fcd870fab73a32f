// The five damage switches. Models ask for them on every cell and every day,
// so each item is read from the control file at its first use and kept for
// the rest of the run.
#pragma once

namespace kelvaro {

class Frame;

struct DamageSwitches {
    struct Switch {
        bool read = false;
        bool value = false;
    };
    Switch drought;
    Switch inundation;
    Switch waterlogging;
    Switch salinity;
    Switch sprinkling_costs;
};

// Items "droogteschade", "inundatieschade", "verdrassingsschade",
// "zoutschade" and "beregeningskosten": optional, "ja nee yes no"; absent,
// "nee" and "no" give false.
bool drought_damage_enabled(Frame& frame);
bool inundation_damage_enabled(Frame& frame);
bool waterlogging_damage_enabled(Frame& frame);
bool salinity_damage_enabled(Frame& frame);
bool sprinkling_costs_enabled(Frame& frame);

}  // namespace kelvaro
