// Skeinery: worker threads and mutexes for Pellora's sessions and displays.
#pragma once

#if defined(_WIN32)
#if defined(BUILDING_SKEINERY)
#define SKEINERY_API __declspec(dllexport)
#else
#define SKEINERY_API __declspec(dllimport)
#endif
#else
#define SKEINERY_API __attribute__((visibility("default")))
#endif

namespace Skein {

// A thread that calls Repetition over and over until DestroyThread. Derive from it and keep
// Repetition short (or let it block with a timeout): DestroyThread waits for the call in progress.
class SKEINERY_API CThread {
 public:
  CThread();
  virtual ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // repeat: true calls Repetition until DestroyThread, false calls it once.
  // pauseMs: a pause between two calls (0: none). Returns false if a thread is already running
  // or none could be started.
  bool CreateThread(bool repeat, int pauseMs);
  // Ends the loop and returns once the thread has finished. Called from Repetition itself, it
  // only ends the loop (a thread cannot wait for itself). Safe to call more than once.
  void DestroyThread();
  bool IsRunning() const;

 protected:
  virtual void Repetition() = 0;
  // True once DestroyThread has been asked; a long Repetition may check it to leave early.
  bool StopRequested() const;

 private:
  struct State;
  State* state_;
};

class SKEINERY_API CMutex {
 public:
  CMutex();
  ~CMutex();
  CMutex(const CMutex&) = delete;
  CMutex& operator=(const CMutex&) = delete;
  void Lock();
  void Unlock();

 private:
  struct State;
  State* state_;
};

}  // namespace Skein
