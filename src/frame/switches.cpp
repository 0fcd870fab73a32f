/*
 * Each damage switch is read from the control file once, at its first query. The answer is kept in
 * the matching Switch of the frame's damage_switches, and its read flag makes later queries return
 * the kept value.
 */
#include "frame/switches.hpp"

#include <string>
#include <string_view>

#include "frame/control_file.hpp"
#include "frame/frame.hpp"

namespace kelvaro {

namespace {

bool read_once(Frame& frame, DamageSwitches::Switch& s, std::string_view item) {
    // Once read, the kept value is returned without consulting the control file again.
    if (s.read) return s.value;
    s.read = true;
    const std::string answer = get_control_item(frame, item, 1, "O", "ja nee yes no");
    // Any answer but "ja" or "yes" gives false.
    s.value = answer == "ja" || answer == "yes";
    return s.value;
}

}  // namespace

bool drought_damage_enabled(Frame& frame) {
    return read_once(frame, frame.damage_switches.drought, "droogteschade");
}

bool inundation_damage_enabled(Frame& frame) {
    return read_once(frame, frame.damage_switches.inundation, "inundatieschade");
}

bool waterlogging_damage_enabled(Frame& frame) {
    return read_once(frame, frame.damage_switches.waterlogging, "verdrassingsschade");
}

bool salinity_damage_enabled(Frame& frame) {
    return read_once(frame, frame.damage_switches.salinity, "zoutschade");
}

bool sprinkling_costs_enabled(Frame& frame) {
    return read_once(frame, frame.damage_switches.sprinkling_costs, "beregeningskosten");
}

}  // namespace kelvaro
