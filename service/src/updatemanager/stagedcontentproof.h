// CStagedContentProof: proves the staged tool kit (and the components the tool is to
// install) again right before a tool run. The stage proved them, but a deploy or verify
// may follow hours or days later, and the staging directory is writable meanwhile.
#pragma once

#include <QSharedPointer>
#include <QString>

class CRISInterface;
class CSecurityUtility;
class CTarnOrreryAdapter;

class CStagedContentProof {
 public:
  // What the coming run does with the staged components.
  enum class Components {
    kInstalled,    // the install: they are proven where the stage proves them
    kOnlyCompared  // a verify run reads their versions only: the tool kit alone is proven
  };

  explicit CStagedContentProof(QSharedPointer<CSecurityUtility> securityUtility);

  // 0 when proven, else 1 (logged). stagingDirectory is the real path. The components are
  // proven by the product only for the older tool naming outside KESTREL mode, as the stage
  // does; otherwise the tool's own signature check of each component is relied upon.
  int proveBeforeToolRun(const QString& stagingDirectory, bool debranded, bool kestrel,
                         Components components) const;

  // The real path of a staging-directory text; empty for an empty text, which would name
  // the host root itself.
  static QString stagingPath(const QString& text);

  // True when every component of the system inventory is in the staging directory. The
  // product's own package is skipped once installed: it has left the directory then.
  static bool componentsPresent(CTarnOrreryAdapter& adapter, CRISInterface* risInterface);

 private:
  QSharedPointer<CSecurityUtility> m_securityUtility;
};
