#pragma once
// A thread says, for the length of a scope, that it waits on something outside the process (a
// remote server, a child program, a slot another request holds) rather than computing. The pool
// the thread belongs to, if any, then lends a substitute thread, so that requests that wait this
// way never use up the threads that short requests need. A thread of no pool pays nothing.
// Sections nest: only the outermost one counts.
namespace qv::util {

class BlockingHandler {
 public:
  virtual void begin_blocking() noexcept = 0;
  virtual void end_blocking() noexcept = 0;

 protected:
  ~BlockingHandler() = default;
};

// The handler of the calling thread (null: none); a pool sets it on each of its threads.
void set_thread_blocking_handler(BlockingHandler* handler) noexcept;

class BlockingSection {
 public:
  BlockingSection() noexcept;
  ~BlockingSection();
  BlockingSection(const BlockingSection&) = delete;
  BlockingSection& operator=(const BlockingSection&) = delete;

 private:
  BlockingHandler* handler_;
};

}  // namespace qv::util
