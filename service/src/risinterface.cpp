// The name-space view: construction only in this build.
#include "risinterface.h"

CRISInterface::CRISInterface(CRISAdapter* adapter, bool kestrel) : m_kestrel(kestrel), m_adapter(adapter) {}

CRISInterface::~CRISInterface() = default;
