// The application object: lives on main's stack for the whole run and owns the two
// controller access objects every other part of the program reaches the controller
// through; carries the two role entries.
#pragma once

#include <QCoreApplication>
#include <QStringList>

#include "risadapter.h"
#include "risinterface.h"

class CTARNTOOLSApplication : public QCoreApplication {
  Q_OBJECT

 public:
  // argc and argv are kept, not copied: they must outlive the object.
  CTARNTOOLSApplication(int& argc, char** argv, bool kestrel, bool wave10);
  ~CTARNTOOLSApplication() override;

  // The argument vector as texts, decoded with the locale's 8-bit encoding.
  QStringList argumentList() const;

  // The two roles. Neither is part of this build yet: each says so and answers 1, so a
  // run that did nothing never reports success.
  int startOnLinuxAsService();
  int runOnDemandCommand();

  CRISAdapter* adapter() { return &m_adapter; }
  CRISInterface* interface() { return &m_interface; }
  bool isKestrel() const { return m_kestrel; }
  bool isWave10() const { return m_wave10; }

 private:
  CRISAdapter m_adapter;
  CRISInterface m_interface;
  bool m_kestrel;
  bool m_wave10;
  int m_argc;
  char** m_argv;
};
