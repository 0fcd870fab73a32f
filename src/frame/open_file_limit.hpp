// The process's limit on open files. A run keeps one table per output area
// open for its whole length, so it asks for all the system allows.
#pragma once

namespace kelvaro {

// Raises the soft limit on open file descriptors to the hard limit (or as far
// as the system lets it go) and returns the soft limit then in force; -1 when
// the limit cannot be read. Calling it again changes nothing.
long long raise_open_file_limit();

// The soft limit in force; -1 when it cannot be read, a very large number
// when there is none.
long long open_file_limit();

}  // namespace kelvaro
