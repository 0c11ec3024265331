// The seven common sets of shared texts in one include, in the order a source file
// defines them.
#pragma once

#include "constants/datafiles.h"
#include "constants/deploystates.h"
#include "constants/installconstants.h"
#include "constants/restconstants.h"
#include "constants/resttoolconstants.h"
#include "constants/shortconstants.h"
#include "constants/updateresults.h"
