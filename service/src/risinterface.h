// The program's one view of the name spaces it keeps on the controller. This build
// holds only what start-up needs: the adapter it reaches the controller through, the
// KESTREL flag and the start values of the update-mode and schedule state; the cached
// name-space records and their typed access come with the name-space layer.
#pragma once

class CRISAdapter;

class CRISInterface {
 public:
  // No controller access; the adapter is not owned and outlives this object.
  CRISInterface(CRISAdapter* adapter, bool kestrel);
  ~CRISInterface();
  CRISInterface(const CRISInterface&) = delete;
  CRISInterface& operator=(const CRISInterface&) = delete;

  CRISAdapter* adapter() const { return m_adapter; }
  bool isKestrel() const { return m_kestrel; }
  char updateMode() const { return m_updateMode; }
  int scheduleStatus() const { return m_scheduleStatus; }

 private:
  bool m_kestrel;
  CRISAdapter* m_adapter;
  int m_scheduleStatus = 1;  // Idle
  char m_updateMode = 'R';
};
