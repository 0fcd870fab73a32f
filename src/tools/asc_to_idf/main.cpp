// TORVIDANE: converts every ESRI ASCII grid that matches a wildcard into a
// grid file in the tool IDF layout. Every end has exit status 0.
#include "asc_to_idf/asc_to_idf.hpp"

int main() { return tools::tool_main(tools::run_torvidane, "TORVIDANE"); }
