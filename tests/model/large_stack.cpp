/*
 * Gives a callable a POSIX thread of its own with the requested stack size and holds the caller
 * until it ends.
 */
#include "tests/model/large_stack.h"

#include <pthread.h>

namespace model {

bool OnLargeStack(std::size_t bytes, const std::function<void()>& body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    return false;
  }
  pthread_t thread{};
  // A refused size short-circuits the creation, so the body can't run on a smaller stack.
  const bool started = pthread_attr_setstacksize(&attr, bytes) == 0 &&
                       pthread_create(
                           &thread, &attr,
                           [](void* argument) -> void* {
                             (*static_cast<const std::function<void()>*>(argument))();
                             return nullptr;
                           },
                           const_cast<std::function<void()>*>(&body)) == 0;
  pthread_attr_destroy(&attr);
  // Without a created thread there is no handle to join.
  if (started) {
    pthread_join(thread, nullptr);
  }
  return started;
}

}  // namespace model
