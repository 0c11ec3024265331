// The proof of the staged content right before a tool run.
#include "stagedcontentproof.h"

#include <utility>

#include "constants/restconstants.h"
#include "constants/verifyconstants.h"
#include "global.h"
#include "logger.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "sametext.h"
#include "securityutility.h"
#include "tarnorreryadapter.h"
#include "tarntoolssysteminventoryns.h"

// Asks the security utility to check the staged files, once for the stage and again before a tool
// run. Both proofs pass through canProve first, so a missing utility counts as a failed proof and
// not as a skipped one. The two static helpers need no utility: one compares the staged components
// with the system inventory, the other turns the configured text into a real path.
CStagedContentProof::CStagedContentProof(QSharedPointer<CSecurityUtility> securityUtility)
    : m_securityUtility(std::move(securityUtility)) {}

bool CStagedContentProof::canProve() const {
  if (m_securityUtility) return true;
  LogError(QStringLiteral("No security utility to prove the staged content; the tool is not run"));
  return false;
}

int CStagedContentProof::proveAtStage(const QString& stagingDirectory) const {
  if (!canProve()) return 1;
  return m_securityUtility->verifyOrreryFiles(stagingDirectory);
}

int CStagedContentProof::proveBeforeToolRun(const QString& stagingDirectory, bool debranded, bool kestrel,
                                            Components components) const {
  if (!canProve()) return 1;
  // The kit comes first: if it fails, the components are not looked at.
  if (m_securityUtility->reverifyOrreryFiles(stagingDirectory) != 0) {
    LogError(QStringLiteral("The staged Orrery files at %1 could not be proven again; the tool is not run")
                 .arg(stagingDirectory));
    return 1;
  }
  // With kInstalled, debranded or kestrel is enough to skip this check; the result is then 0 on
  // the kit's proof alone.
  if (components == Components::kInstalled && !debranded && !kestrel) {
    if (m_securityUtility->verifyComponents(stagingDirectory) != 0) {
      LogError(QStringLiteral("The staged components at %1 could not be proven again; the tool is not run")
                   .arg(stagingDirectory));
      return 1;
    }
  } else if (components == Components::kInstalled) {
    LogInfo(QStringLiteral("The staged components are proven by the update manager's own signature check"));
  }
  LogInfo(QStringLiteral("The staged content at %1 is proven").arg(stagingDirectory));
  return 0;
}

bool CStagedContentProof::componentsPresent(CTarnOrreryAdapter& adapter, CRISInterface* risInterface) {
  CTarnToolsSystemInventoryNS inventory;
  // An inventory that cannot be read counts as components not present.
  if (risInterface->readSystemInventory(inventory) != ResultCode::kSuccess) return false;
  QStringList exclusions;
  if (SameText(risInterface->getString(NS_ROOT, QStringLiteral("SelfUpdateStatus")),
               verifyvalue::SELF_UPDATE_COMPLETED))
    exclusions << risInterface->getString(NS_ROOT, QStringLiteral("QUILLCompName"));
  return adapter.compareComponents(inventory, exclusions) == 0;
}

QString CStagedContentProof::stagingPath(const QString& text) {
  return text.isEmpty() ? QString() : CGlobal::hostPath(text);
}
