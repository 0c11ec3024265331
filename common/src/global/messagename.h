// The product's message codes: each outcome reported to the controller or the console
// is a number whose key in the product's message registry is named here.
#pragma once

#include <QString>

#include "messagecode.h"

// The registry key of a message code (also its name in the logs); empty for a code without one.
QString messageName(qint32 code);
QString messageName(MessageCode code);
