// The product's message codes: each outcome reported to the controller or the console
// is a number whose key in the product's message registry is named here.
#pragma once

#include <QString>

// The registry key of a message code; empty for a code without one.
QString messageName(qint32 code);
