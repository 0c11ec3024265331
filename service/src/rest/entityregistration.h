// Start-up registration of the service's entity classes with the store.
#pragma once

#include <cstdlib>

#include "hintent.h"

// Registers every entity class of the service with the store. main and the tests call
// it once before the database starts; later calls change nothing.
void registerEntityClasses();

// Registers a fresh T as the prototype of className; the registry keeps its own
// reference, and one more is held here for the life of the process.
template <typename T>
class EntityRegistration {
 public:
  static void registerPrototype(const QString& className) {
    s_holder = new HSharedPtr(new T());
    CHIntent::registerClass(className, *s_holder);
    atexit(release);
  }

 private:
  static void release() {
    delete s_holder;
    s_holder = nullptr;
  }

  static HSharedPtr* s_holder;
};

template <typename T>
HSharedPtr* EntityRegistration<T>::s_holder = nullptr;
