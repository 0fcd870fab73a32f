// velsurant: converts every grid file in the tool IDF layout that matches a
// wildcard into an ESRI ASCII grid. Every end has exit status 0.
#include "idf_to_asc/idf_to_asc.hpp"

int main() { return tools::tool_main(tools::run_velsurant, "velsurant"); }
