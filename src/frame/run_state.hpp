// Run-wide state set by the start of the run and read by everyone after it.
#pragma once

#include <string>

#include "frame/file_formats.hpp"

namespace kelvaro {

struct RunFiles {
    std::string run_directory;  // as written on the command line (may hold backslashes)
    std::string run_id;
    std::string control_file;
    int control_unit = 0;
    std::string log_extension = ".log";
    std::string log_file;
    int log_unit = 0;
    std::string map_stack_file;
    int map_stack_unit = 0;
    std::string error_file;
    int error_unit = 0;
    bool xml_log = false;
    bool map_stack_on = false;
    std::string inp_extension = ".inp";
    std::string err_extension = ".err";
    std::string default_log_extension = ".log";
};

struct ModelIdentity {
    std::string name = "KELVARO";
    std::string version = "1.0.0";
    std::string release_date = "2026-12-14";
    std::string developer = "Morvane";
};

struct EvaluationSwitches {
    bool preprocessor_on = false;  // per-step damage model
    bool main_on = false;          // yearly evaluation
    bool module_a = false;         // sprinkling costs
    bool module_b = false;         // crop yield
    bool module_c = false;         // crop value
    bool module_d = false;         // long-term damage
    bool module_e = false;         // long-term yield and value
};

struct RunState {
    RunFiles files;
    ModelIdentity identity;
    std::string log_format;
    EvaluationSwitches evaluation;
    GridFormat output_format = GridFormat::esri_ascii;  // "Format output"
    bool write_layers_on = false;
    bool write_tables_on = false;
    int run_mode = 0;
    // One day: the main program fixes it so (set_model_time_step).
    std::string model_step = "OneDay";
    double model_step_factor = 1.0;
};

}  // namespace kelvaro
