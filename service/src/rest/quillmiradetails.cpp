// The stored controller connection details.
#include "quillmiradetails.h"

#include "constants/version.h"
#include "entityregistration.h"

// Builds a record of connection settings, all preset in the default constructor, so create()
// yields these defaults while clone() goes through the copy constructor. registerClass() hands the
// type to EntityRegistration under the caller's name.
CQUILLMiraDetails::CQUILLMiraDetails() {
  setClassName("CQUILLMiraDetails");
  setString("miraname", QString("localmira"));
  setString("passphrase", QString(""));
  setString("username", QString(""));
  setString("password", QString(""));
  setString("certificatepath", QString(""));
  setString("privatekeypath", QString(""));
  setString("privatekeypassword", QString(""));
  setLongLong("providertype", qlonglong(0));
  // The copy constructors don't run this line, so only a record made by default takes the version
  // of the running build.
  setString("quillversionDB", QString(QUILL_VERSION));
  enableActiveRecord();
}

CQUILLMiraDetails::CQUILLMiraDetails(const CHIntent& source) : CHIntentInheritor(source) {}
CQUILLMiraDetails::CQUILLMiraDetails(const CQUILLMiraDetails& source) : CHIntentInheritor(source) {}
CQUILLMiraDetails::~CQUILLMiraDetails() = default;

CHIntent* CQUILLMiraDetails::clone() const { return new CQUILLMiraDetails(*this); }
CHIntent* CQUILLMiraDetails::create() const { return new CQUILLMiraDetails(); }

void CQUILLMiraDetails::registerClass(const QString& className) {
  EntityRegistration<CQUILLMiraDetails>::registerPrototype(className);
}
