// Registers the entity classes that exist only in tests and benchmarks at start-up, as
// the product's entity files register theirs: one prototype per name, held by a static
// object for the life of the process.
#pragma once

#include <QString>

#include "hintent.h"

namespace quilltest {

template <typename T>
class TestEntityRegistration {
 public:
  // The name need not be the prototype's own class name (tests of aliases and of a
  // second registration under a taken name rely on that).
  explicit TestEntityRegistration(const char* name) : prototype_(new T()) {
    CHIntent::registerClass(QString::fromLatin1(name), prototype_);
  }

 private:
  HSharedPtr prototype_;
};

}  // namespace quilltest
