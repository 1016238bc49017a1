// Emscripten's C library declares the calls that tell which processors a process may use but
// has none of them: a page's module runs on one thread, so it tells of one.
#include <errno.h>
#include <sched.h>

extern "C" {

int sched_getaffinity(pid_t, size_t, cpu_set_t*) {
  errno = ENOSYS;
  return -1;
}

int __sched_cpucount(size_t, const cpu_set_t*) { return 1; }

}  // extern "C"
