// What the long-term evaluation keeps during its one run: its value formats
// and the DOKA damage tables.
#pragma once

#include <string>

#include "evaluation/doka_tables.hpp"

namespace kelvaro {

struct LongTermState {
    bool first_call_done = false;
    std::string damage_format = "f12.3";  // "Format schade"
    std::string yield_format = "f12.1";   // "Format opbrengst"
    DokaTables doka;
};

}  // namespace kelvaro
