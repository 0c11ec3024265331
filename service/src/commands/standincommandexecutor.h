// CStandInCommandExecutor: the shared answer of the executors whose subsystem is not part
// of this build. Each stand-in keeps what its constructor was given (so the tree the
// factory builds can be inspected) and answers that its command is not available, with a
// failure result: nothing reports success for work it did not do.
#pragma once

#include <QHash>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

#include "commandexecutor.h"

class CStandInCommandExecutor : public CCommandExecutor {
 public:
  ~CStandInCommandExecutor() override;

  int execute() override;
  bool isCommandAllowed() override;

  // What the command is, as the refusal names it ("The stage command").
  const QString& what() const { return m_what; }
  // A flag or text the constructor received, by its name; invalid when there is none.
  QVariant value(const QString& name) const { return m_values.value(name); }
  // An object the constructor received (adapter, interface, step, utility), by its name.
  const void* part(const QString& name) const { return m_parts.value(name, nullptr); }
  // A step executor the constructor received, by its name.
  QSharedPointer<CCommandExecutor> step(const QString& name) const { return m_steps.value(name); }
  const QList<HSharedPtr>& parameters() const { return m_parameters; }
  CRISInterface* risInterface() const { return m_risinterface; }

 protected:
  CStandInCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface, const QString& what);

  void note(const QString& name, const QVariant& value) { m_values.insert(name, value); }
  void notePart(const QString& name, const void* object) { m_parts.insert(name, object); }
  // Keeps the object alive for as long as this executor, as the real one holds its steps.
  void holdStep(const QString& name, const QSharedPointer<CCommandExecutor>& step) {
    notePart(name, step.data());
    m_steps.insert(name, step);
  }
  template <typename T>
  void hold(const QString& name, const QSharedPointer<T>& object) {
    notePart(name, object.data());
    m_held.push_back(std::shared_ptr<const void>(object.data(), [object](const void*) {}));
  }
  template <typename T>
  void hold(const QString& name, const std::shared_ptr<T>& object) {
    notePart(name, object.get());
    m_held.push_back(object);
  }

  QList<HSharedPtr> m_parameters;

 private:
  QString m_what;
  QHash<QString, QVariant> m_values;
  QHash<QString, const void*> m_parts;
  QHash<QString, QSharedPointer<CCommandExecutor>> m_steps;
  std::vector<std::shared_ptr<const void>> m_held;
};
