// The seven common sets of shared texts in one include, in the order a source file
// defines them.
#pragma once

#include "constants/shortconstants.h"
#include "constants/deploystates.h"
#include "constants/datafiles.h"
#include "constants/resttoolconstants.h"
#include "constants/restconstants.h"
#include "constants/updateresults.h"
#include "constants/installconstants.h"
