// CMIRAInstallSetComponent: one component of an install set of the controller's update
// service; registered with the store, never persistent.
#pragma once

#include "hintentinheritor.h"

class CRISAdapter;

class CMIRAInstallSetComponent : public CHIntentInheritor {
 public:
  CMIRAInstallSetComponent();
  CMIRAInstallSetComponent(const CMIRAInstallSetComponent& source);
  ~CMIRAInstallSetComponent() override;

  CHIntent* clone() const override;
  CHIntent* create() const override;

  CRISAdapter* adapter() const { return m_adapter; }
  void setAdapter(CRISAdapter* adapter) { m_adapter = adapter; }

  static void registerClass(const QString& className);

 private:
  CRISAdapter* m_adapter = nullptr;  // not owned
};
