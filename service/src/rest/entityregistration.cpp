// The one place that lists the service's entity classes for the store's registry.
#include "entityregistration.h"

#include "mirainstallsetcomponent.h"
#include "queueditemoutcome.h"
#include "quillmiradetails.h"

void registerEntityClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  CQUILLMiraDetails::registerClass("CQUILLMiraDetails");
  CMIRAInstallSetComponent::registerClass("CMIRAInstallSetComponent");
  CQueuedItemOutcome::registerClass("CQueuedItemOutcome");
}
