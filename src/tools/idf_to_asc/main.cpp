// velsurant: converts every grid file in the tool IDF layout that matches a
// wildcard into an ESRI ASCII grid. Every end has exit status 0.
#include <filesystem>
#include <iostream>

#include <unistd.h>

#include "idf_to_asc/idf_to_asc.hpp"
#include "idf_layout/tool_stop.hpp"

int main() {
    tools::remove_pending_output_on_signals();
    try {
        tools::run_velsurant(std::cin, std::cout, std::filesystem::current_path(), isatty(STDIN_FILENO) == 0);
    } catch (const tools::ToolStop& stop) {
        std::cout << stop.what() << std::endl;
    } catch (const std::exception& e) {  // e.g. no working directory: still status 0
        std::cout << "velsurant: " << e.what() << std::endl;
    }
    std::cout.flush();
    return 0;
}
