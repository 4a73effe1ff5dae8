// Loaded into the program under test (LD_PRELOAD) to refuse it every new thread, as the
// system refuses a process at its limits one (a small address-space limit, a user at its
// process limit).
#include <pthread.h>

#include <cerrno>

extern "C" int pthread_create(pthread_t* /*thread*/, const pthread_attr_t* /*attributes*/,
                              void* (* /*start*/)(void*), void* /*argument*/) {
  return EAGAIN;
}
