// esxcli's console output (written by a host tool, shaped by the component it installed)
// through the output parser: no crash, and every parse ends in one of the codes the
// installer acts on with the id that belongs to it.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "esxclioutputparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
  CEsxcliOutputParser parser;
  parser.reset();
  parser.parse(text);
  int code = -1;
  QString id;
  if (parser.getResult(code, id) != 0) std::abort();
  struct Outcome {
    int code;
    const char* id;
  };
  static const Outcome outcomes[] = {{0, "Success"},      {1, "SystemResetRequired"},
                                     {2, "Success"},      {6, "UpdateDependencyFailure"},
                                     {7, "UpdateFailed"}, {100, "UpdateInvalidFile"}};
  bool known = false;
  for (const Outcome& o : outcomes)
    if (o.code == code && id == QLatin1String(o.id)) known = true;
  if (!known) std::abort();
  (void)parser.requiresRebootFirst();
  return 0;
}
