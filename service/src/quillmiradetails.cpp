// The stored controller connection details and their start-up registration.
#include "quillmiradetails.h"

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
  setString("quillversionDB", QString("2.5.6.0"));
  enableActiveRecord();
}

CQUILLMiraDetails::CQUILLMiraDetails(const CHIntent& source) : CHIntentInheritor(source) {}
CQUILLMiraDetails::CQUILLMiraDetails(const CQUILLMiraDetails& source) : CHIntentInheritor(source) {}
CQUILLMiraDetails::~CQUILLMiraDetails() = default;

CHIntent* CQUILLMiraDetails::clone() const { return new CQUILLMiraDetails(*this); }
CHIntent* CQUILLMiraDetails::create() const { return new CQUILLMiraDetails(); }

namespace {
// Holds the prototype for the life of the process; the registry keeps its own reference.
HSharedPtr* g_prototypeHolder = nullptr;
void releaseHolder() {
  delete g_prototypeHolder;
  g_prototypeHolder = nullptr;
}
}  // namespace

void CQUILLMiraDetails::registerClass(const QString& className) {
  g_prototypeHolder = new HSharedPtr(new CQUILLMiraDetails());
  CHIntent::registerClass(className, *g_prototypeHolder);
  atexit(releaseHolder);
}

// The linker keeps this file in every binary through this symbol (see service/CMakeLists.txt).
extern "C" int quill_registration_quillmiradetails;
int quill_registration_quillmiradetails = (CQUILLMiraDetails::registerClass("CQUILLMiraDetails"), 1);
