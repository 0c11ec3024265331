// CHIntentInheritor: the entity base adds nothing to the record but the duty to clone
// and create instances of the entity's own class.
#include "hintentinheritor.h"

CHIntentInheritor::CHIntentInheritor() = default;

CHIntentInheritor::CHIntentInheritor(const QString& className) : CHIntent(className) {}

CHIntentInheritor::CHIntentInheritor(const CHIntent& source) : CHIntent(source) {}

CHIntentInheritor::~CHIntentInheritor() = default;
