// The model's results as one grid file per variable and step.
#pragma once

#include <string>

namespace kelvaro {

class Frame;
class GridState;
class HydroLinkState;

// Where the model's results come from: the binary result file ("bda"), the
// salt table ("csv"), or grids of either format ("ascii", "idf").
enum class HydroFormat { bda, csv, esri_ascii, idf };

// "Format VESTRO" and "Format PELSINO", read on the driver's first call.
struct HydroFormats {
    bool read = false;
    HydroFormat result = HydroFormat::idf;  // bda, esri_ascii or idf
    HydroFormat salt = HydroFormat::idf;    // csv, esri_ascii or idf
};

struct ResultGridReaderState {
    bool directory_read = false;
    std::string directory;  // "DirLayersVESTRO" without a trailing separator
};

// Reads the svat domain's current step from its result grids, in the formats
// the link driver read (HydroFormats), into the selected slots of the svat
// layer set and moves the current step on. Any other domain only reads the
// grids' directory.
void read_result_layers_from_grid_files(Frame& frame, GridState& grids, HydroLinkState& link, int domain);

// The directory of the result grids ("DirLayersVESTRO", "." when absent).
const std::string& get_model_layer_directory(Frame& frame, HydroLinkState& link);

}  // namespace kelvaro
