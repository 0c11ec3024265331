// CStagedContentProof: when the staged content is proven. The stage proves the tool kit
// after its last copy (and the components once they are kept); a deploy or verify may
// follow hours or days later, and the staging directory is writable meanwhile, so the kit
// (and the components the tool is to install) are proven again right before each tool run.
// Which files and by which list: the security utility's tool-kit proof policy.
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

  // The stage's proof of the kit after its last copy: a kit file no list covers is left out
  // where the tool and the product can do without it. 0 when proven, else 1 (logged).
  int proveAtStage(const QString& stagingDirectory) const;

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
  // False, logged, when there is no security utility to prove with.
  bool canProve() const;

  QSharedPointer<CSecurityUtility> m_securityUtility;
};
