// The application object and its role entries.
#include "tarntoolsapplication.h"

#include "global.h"
#include "logger.h"
#include "resultcodes.h"
#include "sleepwithevents.h"

// The base class is built first because applicationDirPath() needs the application object.
// m_adapter is declared before m_interface, so it is already constructed when the interface
// receives its address.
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

void CTARNTOOLSApplication::msleepWithEvents(int milliseconds) { SleepWithEvents(milliseconds); }

QStringList CTARNTOOLSApplication::argumentList() const {
  QStringList list;
  // A null entry still adds a null text, so positions in the list match those in argv.
  for (int i = 0; i < m_argc; ++i) list << (m_argv[i] ? QString::fromLocal8Bit(m_argv[i]) : QString());
  return list;
}
