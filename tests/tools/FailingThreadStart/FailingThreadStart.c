/* Preloaded into a program under test: thread starts after the first GW_FAIL_THREAD_START_AFTER ones
   fail as when the system has no threads left to give. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>

typedef int (*TCreate)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static int Started;

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*), void* argument) {
    const char* limit = getenv("GW_FAIL_THREAD_START_AFTER");
    if (limit != NULL && __atomic_fetch_add(&Started, 1, __ATOMIC_SEQ_CST) >= atoi(limit))
        return EAGAIN;
    TCreate create = (TCreate)dlsym(RTLD_NEXT, "pthread_create");
    return create(thread, attributes, run, argument);
}
