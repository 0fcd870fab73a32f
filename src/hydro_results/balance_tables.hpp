// The hydrological results as CSV tables: one file per output area with a
// commented header, then one line per print period with the area's period
// values in their output units. The tables stay open from their headers to
// the end of the run.
#pragma once

namespace kelvaro {

class Frame;
class HydroLinkState;
struct ResultTablesWriter;

// Mode 1 creates the tables and writes their headers, mode 2 appends one line
// to every table, mode 4 flushes and closes them. Other modes show the
// process lines only.
void write_model_results_tables(Frame& frame, const HydroLinkState& link, ResultTablesWriter& writer, int mode);

}  // namespace kelvaro
