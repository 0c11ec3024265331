// Failures that compare update modes print the mode's letter ("S"), not its bytes.
#pragma once

#include <ostream>

#include "updatemode.h"

inline void PrintTo(UpdateMode mode, std::ostream* out) { *out << UpdateModeName(mode).toStdString(); }
