// TORVIDANE: converts every ESRI ASCII grid that matches a wildcard into a
// grid file in the tool IDF layout. Every end has exit status 0.
#include <filesystem>
#include <iostream>

#include <unistd.h>

#include "asc_to_idf/asc_to_idf.hpp"
#include "idf_layout/tool_stop.hpp"

int main() {
    tools::remove_pending_output_on_signals();
    try {
        tools::run_torvidane(std::cin, std::cout, std::filesystem::current_path(), isatty(STDIN_FILENO) == 0);
    } catch (const tools::ToolStop& stop) {
        std::cout << stop.what() << std::endl;
    } catch (const std::exception& e) {  // e.g. no working directory: still status 0
        std::cout << "TORVIDANE: " << e.what() << std::endl;
    }
    std::cout.flush();
    return 0;
}
