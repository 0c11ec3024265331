// CMIRATaskQueueNS: the controller's update task queue (updatetaskqueue).
#pragma once

#include "namespacerecord.h"

class CMIRATaskQueueNS : public CNameSpaceRecord<CMIRATaskQueueNS> {
 public:
  CMIRATaskQueueNS();
  explicit CMIRATaskQueueNS(const CHIntent& source) : CNameSpaceRecord(source) {}
};
