// CSecurityUtility: the host's checks that prove content before the product uses it and
// bring signing keys into the host's key rings. Executors hold it through a shared
// pointer; CSecurityUtilityLinux is its implementation. Every check answers 0 when the
// content is proven (or the step succeeded) and 1 otherwise.
#pragma once

#include <QString>

class CSecurityUtility {
 public:
  CSecurityUtility() = default;
  virtual ~CSecurityUtility();
  CSecurityUtility(const CSecurityUtility&) = delete;
  CSecurityUtility& operator=(const CSecurityUtility&) = delete;

  // The staged component packages: self-extracting ones by the checksum list, rpm
  // packages by rpm's check and their signer, with the checksum list as fallback.
  virtual int verifyComponents(const QString& stagingDirectory) = 0;
  // rpm's digest and signature check of one package; it says nothing of the signer.
  virtual int checksigRpm(const QString& rpmPath) = 0;
  // The staged update-manager tool kit against the signed or carried lists, at the stage:
  // a kit file no list covers is left out of the staging directory where the tool and the
  // product can do without it, and the proof fails for any other.
  virtual int verifyOrreryFiles(const QString& stagingDirectory) = 0;
  // The same proof before a later tool run: every kit file still staged must be proven,
  // nothing is left out.
  virtual int reverifyOrreryFiles(const QString& stagingDirectory) = 0;
  // Installs the maker keys the host's rpm key ring lacks.
  virtual int importKnownKeys() = 0;
  // 0 when the package's signature names one of the maker's keys by its long id.
  virtual int isSignedByKnownKey(const QString& rpmPath) = 0;
  // 0 when the bundle's signed aggregate list, proven with the carried key, names the file
  // (relative to the bundle root) with its SHA-512.
  virtual int verifyListedBundleFile(const QString& bundleRoot, const QString& relativePath) = 0;
};
