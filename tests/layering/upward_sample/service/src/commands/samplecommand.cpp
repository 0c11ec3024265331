// A command that reaches up to the application: the layering check must report it.
#include "sampleapplication.h"

int SampleCommand() { return SampleApplication(); }
