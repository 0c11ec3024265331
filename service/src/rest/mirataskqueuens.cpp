// The controller's update task queue record.
#include "mirataskqueuens.h"

CMIRATaskQueueNS::CMIRATaskQueueNS() : CNameSpaceRecord("CMIRATaskQueueNS") {}
