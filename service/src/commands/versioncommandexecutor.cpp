// The version command.
#include "versioncommandexecutor.h"

#include "productnotice.h"
#include "resultcodes.h"

// Shows the product version and reports success, with no deploy-state gate and no controller call
// of its own. The flag kept here makes execute() choose between the bare version text and the
// product notice followed by a line naming the product.
CVersionCommandExecutor::CVersionCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                                 bool shortForm)
    : CCommandExecutor(runByService, silent, risInterface), m_shortForm(shortForm) {}

CVersionCommandExecutor::~CVersionCommandExecutor() = default;

bool CVersionCommandExecutor::isCommandAllowed() { return true; }

int CVersionCommandExecutor::execute() {
  isCommandAllowed();
  const QString version = QLatin1String(ProductVersion());
  if (m_shortForm) {
    displayMessage(version, true, true, 0, 0);
  } else {
    displayMessage(ProductNotice(), true, true, 0, 0);
    displayMessage(QStringLiteral("%1 version %2").arg(QStringLiteral("Quill"), version), true, true, 0, 0);
  }
  return ResultCode::kSuccess;
}
