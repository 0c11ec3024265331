// The application object and its role entries.
#include "tarntoolsapplication.h"

#include "global.h"
#include "logger.h"
#include "resultcodes.h"

// Sets up the application object, gives out its arguments as text and answers for the on-demand
// role. The Qt base is built first because applicationDirPath() is needed for the adapter, and the
// adapter is declared ahead of the interface, which receives its address.
CTARNTOOLSApplication::CTARNTOOLSApplication(int& argc, char** argv, bool kestrel, bool wave10)
    : QCoreApplication(argc, argv),
      m_adapter(QCoreApplication::applicationDirPath(), kestrel, wave10),
      m_interface(&m_adapter, kestrel),
      m_kestrel(kestrel),
      m_wave10(wave10),
      m_argc(argc),
      m_argv(argv) {
  CGlobal::applicationDirectory().setPath(QCoreApplication::applicationDirPath());
}

CTARNTOOLSApplication::~CTARNTOOLSApplication() = default;

QStringList CTARNTOOLSApplication::argumentList() const {
  QStringList list;
  // A null entry becomes an empty text, so list positions still match the argument vector.
  for (int i = 0; i < m_argc; ++i) list << (m_argv[i] ? QString::fromLocal8Bit(m_argv[i]) : QString());
  return list;
}

int CTARNTOOLSApplication::runOnDemandCommand() {
  // Each command starts without the controller error of an earlier one.
  lastMiraErrorMessageId.clear();
  const QString text = QStringLiteral("The on-demand commands are not available in this build.");
  QUILL_LOG(CLogger::Error, text, 0);
  CGlobal::printToConsole(text, true);
  return ResultCode::kFailure;
}
