// The svat tables of the hydrological model: which svats lie in which cell of
// the groundwater model ("mod2svat"), what each svat is ("area_svat"), and
// the land uses that take part in the run ("Luse").
#pragma once

namespace kelvaro {

class Frame;
class HydroLinkState;

// Fills the domain's grid cell table over a zone grid of `rows` x `columns`
// cells with the svats of the "mod2svat" table that the domain's key file
// knows. A cell outside the grid stops the run.
void read_mod2svat(Frame& frame, HydroLinkState& link, int domain, int rows, int columns);

// On its first call in a run reads the "area_svat" table into the svat
// attributes and, for domain 1 or 3, builds the land-use selection from the
// table and the control file's "Luse" block; later calls read nothing. A
// negative area stops the run, naming the svat, the file and the line.
void read_area_svat(Frame& frame, HydroLinkState& link, int domain);

// The area (m2) of a svat; 0 for a svat the attribute table does not list.
// No run calls this; it is kept, and AreaSvat tests it.
double get_svat_area(const HydroLinkState& link, int svat);

}  // namespace kelvaro
