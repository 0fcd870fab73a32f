// Which crop grows in a cell. Land use and crop numbers come from maps and
// model results as reals; every user asks here, so that a value outside the
// tables (a land-use class outside 1-46, a crop outside 1-15, a translation
// to no crop, a value that is not a number) is no crop everywhere alike.
#pragma once

#include "crop_damage/crop_tables.hpp"

namespace kelvaro {

// The land-use class of a value truncated toward zero; 0 when it is no class
// of the translation tables (outside 1-46, or not a number).
inline int landuse_class_of(double landuse) {
    return landuse >= 1.0 && landuse < kLanduseClassCount + 1.0 ? static_cast<int>(landuse) : 0;
}

// The model crop (1-15) that grows on land use `landuse`, or kNoCrop.
inline int crop_growing_at(const CropTables& tables, double landuse) {
    return tables.crop_of_landuse(landuse_class_of(landuse));
}

// The DOKA crop (1-14) of land use `landuse`, or kNoCrop.
inline int doka_crop_growing_at(const CropTables& tables, double landuse) {
    return tables.doka_crop_of_landuse(landuse_class_of(landuse));
}

// A crop number read from a crop map (truncated toward zero): the crop when
// it lies in 1-`last` (kModelCropCount or kDokaCropCount), else kNoCrop.
inline int crop_number(double crop, int last) {
    return crop >= 1.0 && crop < last + 1.0 ? static_cast<int>(crop) : kNoCrop;
}

}  // namespace kelvaro
