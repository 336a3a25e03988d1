#pragma once
// Lock annotations that Clang's -Wthread-safety checks (the clang preset turns a violation into
// a build error), and a mutex that carries them. Other compilers see plain declarations.
//
// GUARDED_BY(m) on a member: read and written only while m is held. REQUIRES(m) on a function:
// its caller holds m. EXCLUDES(m): its caller must not hold m (it takes m itself). ACQUIRE and
// RELEASE: the function takes or releases the capability.
#include <mutex>

#if defined(__clang__)
#define KORVATH_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define KORVATH_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) KORVATH_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY KORVATH_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) KORVATH_THREAD_ATTRIBUTE(guarded_by(x))
#define REQUIRES(...) KORVATH_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) KORVATH_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) KORVATH_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define EXCLUDES(...) KORVATH_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
// For the few functions whose locking the analysis cannot follow; each says why.
#define NO_THREAD_SAFETY_ANALYSIS KORVATH_THREAD_ATTRIBUTE(no_thread_safety_analysis)

// std::mutex with the annotations; not recursive.
class CAPABILITY("mutex") AnnotatedMutex {
 public:
  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }

 private:
  std::mutex mu_;
};

// std::lock_guard for an AnnotatedMutex.
class SCOPED_CAPABILITY AnnotatedLock {
 public:
  explicit AnnotatedLock(AnnotatedMutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~AnnotatedLock() RELEASE() { mu_.unlock(); }
  AnnotatedLock(const AnnotatedLock&) = delete;
  AnnotatedLock& operator=(const AnnotatedLock&) = delete;

 private:
  AnnotatedMutex& mu_;
};
