// Every name the program reads from a control file, of every module,
// switched on or off: items and the headers of Table blocks.
#pragma once

#include <span>
#include <string_view>

namespace kelvaro {

// A test compares it with the names the sources read, so that a name
// read anywhere is never missing here.
std::span<const std::string_view> known_control_names();

}  // namespace kelvaro
