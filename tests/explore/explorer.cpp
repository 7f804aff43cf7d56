#include "tests/explore/explorer.h"

#include <ucontext.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <sstream>
#include <unordered_map>

namespace explore {

constexpr std::size_t kMaxThreads = 4;
using Clock = std::array<std::uint32_t, kMaxThreads>;

namespace {

void Join(Clock& into, const Clock& from) {
  for (std::size_t i = 0; i < kMaxThreads; ++i) {
    into[i] = std::max(into[i], from[i]);
  }
}

bool Acquires(std::memory_order order) {
  return order == std::memory_order_acquire || order == std::memory_order_acq_rel ||
         order == std::memory_order_seq_cst || order == std::memory_order_consume;
}

bool Releases(std::memory_order order) {
  return order == std::memory_order_release || order == std::memory_order_acq_rel ||
         order == std::memory_order_seq_cst;
}

// A decision at a choice point: run thread `thread`, or kill it.
struct Pick {
  int thread;
  bool kill;
  bool operator==(const Pick&) const = default;
};

// A run of one thread in a trace: `ops` operations (every instrumented one,
// choice point or not), or its kill.
struct Segment {
  int thread;
  bool kill;
  std::size_t ops;
};

struct Choice {
  std::size_t options;
  std::size_t taken;
};

struct ThreadState {
  ucontext_t context{};
  std::unique_ptr<char[]> stack;
  bool started = false;
  std::size_t executed = 0;  // operations it has run
  bool contended = true;     // its current operation's location is shared and stored to
  bool ended = false;
  bool killed = false;
  Op pending = Op::Load;
  const Mutex* waitsFor = nullptr;
  Clock clock{};
  Clock fenceRelease{};  // the clock at its last release fence
  Clock relaxedLoads{};  // what its relaxed loads read, for an acquire fence
};

// The last plain accesses of a 4-byte granule: the write, and a read per
// thread, each as its thread's clock entry then (0: none, or before the
// threads began).
struct Shadow {
  int writer = -1;
  std::uint32_t written = 0;
  Clock reads{};
};

constexpr std::size_t kStackBytes = std::size_t{256} * 1024;

}  // namespace

class Explorer {
 public:
  static Explorer*& Active() {
    static Explorer* active = nullptr;
    return active;
  }

  explicit Explorer(const Bounds& bounds) : bounds_(bounds) {
    touched_.reserve(std::size_t{1} << 18);
  }

  // Runs one schedule: the choices in `path_`, then the first option at
  // every new choice point. False when it failed.
  bool RunOnce(const std::function<Test()>& make) {
    Start(make);
    const std::size_t n = threads_.size();
    std::size_t depth = 0;
    int last = -1;
    int preemptions = 0;
    int kills = 0;
    int steps = 0;
    for (;;) {
      std::vector<Pick> options;
      bool lastEnabled = false;
      for (std::size_t i = 0; i < n; ++i) {
        if (Enabled(i)) {
          lastEnabled = lastEnabled || static_cast<int>(i) == last;
        }
      }
      if (lastEnabled) {
        options.push_back(Pick{last, false});
      }
      if (!lastEnabled || preemptions < bounds_.preemptions) {
        for (std::size_t i = 0; i < n; ++i) {
          if (Enabled(i) && static_cast<int>(i) != last) {
            options.push_back(Pick{static_cast<int>(i), false});
          }
        }
      }
      if (kills < bounds_.kills) {
        for (int i : test_.killable) {
          const auto k = static_cast<std::size_t>(i);
          if (k < n && !threads_[k].ended && !threads_[k].killed) {
            options.push_back(Pick{i, true});
          }
        }
      }
      if (options.empty()) {
        if (std::any_of(threads_.begin(), threads_.end(),
                        [](const ThreadState& t) { return !t.ended && !t.killed; })) {
          Fail("every thread left waits for a lock");
        }
        break;
      }
      Pick pick = options.front();
      if (depth < path_.size()) {
        if (path_[depth].options != options.size()) {
          Fail("the test ran differently on the same schedule: it must depend on nothing else");
          break;
        }
        pick = options[path_[depth].taken];
      } else {
        path_.push_back(Choice{options.size(), 0});
      }
      ++depth;
      if (++steps > bounds_.steps) {
        Fail("more than " + std::to_string(bounds_.steps) + " steps: a thread does not end");
        break;
      }
      if (pick.kill) {
        ++kills;
        Kill(static_cast<std::size_t>(pick.thread));
        continue;
      }
      if (lastEnabled && pick.thread != last) {
        ++preemptions;
      }
      last = pick.thread;
      Resume(static_cast<std::size_t>(pick.thread));
      if (failed_) {
        break;
      }
    }
    return Finish();
  }

  // Runs the schedule of `trace` alone, every operation a choice point.
  bool RunTrace(const std::function<Test()>& make, const std::vector<Segment>& trace) {
    reduce_ = false;
    Start(make);
    for (const Segment& segment : trace) {
      const auto i = static_cast<std::size_t>(segment.thread);
      if (i >= threads_.size() || threads_[i].ended || threads_[i].killed) {
        Fail("the trace does not fit this test");
        break;
      }
      if (segment.kill) {
        Kill(i);
        continue;
      }
      if (!threads_[i].started) {
        Resume(i);
      }
      const std::size_t until = threads_[i].executed + segment.ops;
      while (!failed_ && !threads_[i].ended && threads_[i].executed < until) {
        if (threads_[i].waitsFor != nullptr && !Enabled(i)) {
          Fail("the trace does not fit this test: thread " + std::to_string(i) +
               " waits for a lock");
          break;
        }
        Resume(i);
      }
      if (failed_) {
        break;
      }
    }
    // Past the trace's end, each thread left runs to its end in turn.
    for (std::size_t i = 0; i < threads_.size() && !failed_; ++i) {
      while (!failed_ && !threads_[i].ended && !threads_[i].killed) {
        if (threads_[i].waitsFor != nullptr && !Enabled(i)) {
          Fail("past the trace, thread " + std::to_string(i) + " waits for a lock");
          break;
        }
        Resume(i);
      }
    }
    return Finish();
  }

  void Start(const std::function<Test()>& make) {
    test_ = make();
    const std::size_t n = test_.threads.size();
    if (n > kMaxThreads) {
      std::fprintf(stderr, "explore: at most %zu threads\n", kMaxThreads);
      std::abort();
    }
    threads_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      ThreadState& t = threads_[i];
      if (!t.stack) {
        t.stack = std::make_unique<char[]>(kStackBytes);
      }
      t.started = t.ended = t.killed = false;
      t.executed = 0;
      t.waitsFor = nullptr;
      t.clock = Clock{};
      t.clock[i] = 1;
      t.fenceRelease = Clock{};
      t.relaxedLoads = Clock{};
      getcontext(&t.context);
      t.context.uc_stack.ss_sp = t.stack.get();
      t.context.uc_stack.ss_size = kStackBytes;
      t.context.uc_link = &main_;
      makecontext(&t.context, &Explorer::Entry, 0);
    }
    locations_.clear();
    locks_.clear();
    shadow_.clear();
    trace_.clear();
    failure_.clear();
    failed_ = false;
    Active() = this;
  }

  bool Finish() {
    if (!failed_ && test_.check) {
      test_.check();
    }
    Active() = nullptr;
    test_ = Test{};
    return !failed_;
  }

  void Kill(std::size_t i) {
    threads_[i].killed = true;
    trace_.push_back(Segment{static_cast<int>(i), true, 0});
  }

  // The next schedule to run, depth first; false when none is left.
  bool Advance() {
    while (!path_.empty() && path_.back().taken + 1 >= path_.back().options) {
      path_.pop_back();
    }
    if (path_.empty()) {
      return false;
    }
    ++path_.back().taken;
    return true;
  }

  std::string Trace() const {
    std::ostringstream out;
    for (const Segment& segment : trace_) {
      out << (&segment == trace_.data() ? "" : " ");
      if (segment.kill) {
        out << 'k' << segment.thread;
      } else {
        out << segment.thread << ':' << segment.ops;
      }
    }
    return out.str();
  }

  // True once, after a schedule in which a thread stored to a location no
  // thread had stored to before.
  bool Grew() {
    const bool grew = grew_;
    grew_ = false;
    return grew;
  }
  void Restart() { path_.clear(); }

  const std::string& Failure() const { return failure_; }

  // ---- From the threads ---------------------------------------------------

  // An operation on a location that only one thread touches, or that no
  // thread stores to, commutes with every other thread's operations, so it
  // is no choice point. Which locations are shared and stored to is learnt
  // as schedules run, and the search starts again whenever that grows.
  void Yield(Op op, const void* at) {
    ThreadState& t = threads_[static_cast<std::size_t>(current_)];
    t.contended = !reduce_ || Contended(op, at);
    if (t.contended) {
      t.pending = op;
      t.waitsFor = op == Op::Lock ? static_cast<const Mutex*>(at) : nullptr;
      swapcontext(&t.context, &main_);
    }
    ++t.executed;
  }

  bool Contended(Op op, const void* at) {
    if (op != Op::Load && op != Op::Store && op != Op::Rmw) {
      return true;
    }
    Touched& seen = touched_[at];
    const auto shared = [](std::uint8_t threads) { return (threads & (threads - 1)) != 0; };
    const bool before = seen.stored && shared(seen.threads);
    seen.threads = static_cast<std::uint8_t>(seen.threads | (1U << current_));
    seen.stored = seen.stored || op != Op::Load;
    const bool now = seen.stored && shared(seen.threads);
    grew_ = grew_ || now != before;
    return before;
  }

  void Fail(const std::string& why) {
    if (!failed_) {
      failed_ = true;
      failure_ = why;
    }
    if (current_ >= 0) {
      ThreadState& t = threads_[static_cast<std::size_t>(current_)];
      t.killed = true;  // never resumed
      swapcontext(&t.context, &main_);
    }
  }

  ThreadState& Me() { return threads_[static_cast<std::size_t>(current_)]; }
  int Current() const { return current_; }
  bool Inside() const { return current_ >= 0; }

  // What an operation on a location no other thread touches orders matters
  // to nobody (and once another does, the search starts again).
  void Loaded(const void* at, std::memory_order order) {
    ThreadState& t = Me();
    if (!t.contended) {
      return;
    }
    const auto found = locations_.find(at);
    if (found == locations_.end()) {
      return;
    }
    Join(Acquires(order) ? t.clock : t.relaxedLoads, found->second);
  }

  void Stored(const void* at, std::memory_order order, bool continues) {
    ThreadState& t = Me();
    if (!t.contended) {
      return;
    }
    Clock& location = locations_[at];
    if (!continues) {
      location = Clock{};
    }
    Join(location, Releases(order) ? t.clock : t.fenceRelease);
    Tick();
  }

  void Fenced(std::memory_order order) {
    ThreadState& t = Me();
    if (Acquires(order)) {
      Join(t.clock, t.relaxedLoads);
    }
    if (Releases(order)) {
      t.fenceRelease = t.clock;
    }
    Tick();
  }

  void Tick() { ++Me().clock[static_cast<std::size_t>(current_)]; }

  void Access(const void* at, std::size_t bytes, bool write) {
    ThreadState& t = Me();
    const auto me = static_cast<std::size_t>(current_);
    const auto first = reinterpret_cast<std::uintptr_t>(at) / 4;
    const auto end = (reinterpret_cast<std::uintptr_t>(at) + bytes + 3) / 4;
    for (std::uintptr_t g = first; g < end; ++g) {
      Shadow& s = shadow_[g];
      if (s.writer >= 0 && s.writer != current_ &&
          s.written > t.clock[static_cast<std::size_t>(s.writer)]) {
        Race(write ? "writes" : "reads", "written", s.writer, at);
      }
      if (write) {
        for (std::size_t u = 0; u < kMaxThreads; ++u) {
          if (u != me && s.reads[u] > t.clock[u]) {
            Race("writes", "read", static_cast<int>(u), at);
          }
        }
        s.writer = current_;
        s.written = t.clock[me];
        s.reads = Clock{};
      } else {
        s.reads[me] = t.clock[me];
      }
    }
  }

  // Whether `mutex` was left by a killed holder, and takes it.
  // A lock taken over from a killed holder is ordered after everything the
  // holder did, as the system that ended it orders the ending before the
  // handing over.
  bool TakeLock(Mutex& mutex) {
    const bool abandoned = mutex.owner_ >= 0;
    if (abandoned) {
      Join(Me().clock, threads_[static_cast<std::size_t>(mutex.owner_)].clock);
    }
    mutex.owner_ = current_;
    Join(Me().clock, locks_[&mutex]);
    return abandoned;
  }
  void DropLock(Mutex& mutex) {
    mutex.owner_ = -1;
    locks_[&mutex] = Me().clock;
    Tick();
  }

 private:
  bool Enabled(std::size_t i) const {
    const ThreadState& t = threads_[i];
    if (t.ended || t.killed) {
      return false;
    }
    if (t.started && t.waitsFor != nullptr && t.waitsFor->owner_ >= 0) {
      return threads_[static_cast<std::size_t>(t.waitsFor->owner_)].killed;
    }
    return true;
  }

  void Resume(std::size_t i) {
    const std::size_t before = threads_[i].executed;
    current_ = static_cast<int>(i);
    threads_[i].started = true;
    detail::g_inside = true;
    swapcontext(&main_, &threads_[i].context);
    detail::g_inside = false;
    current_ = -1;
    const std::size_t ops = threads_[i].executed - before;
    if (!trace_.empty() && trace_.back().thread == static_cast<int>(i) && !trace_.back().kill) {
      trace_.back().ops += ops;
    } else {
      trace_.push_back(Segment{static_cast<int>(i), false, ops});
    }
  }

  static void Entry() {
    Explorer& self = *Active();
    const auto i = static_cast<std::size_t>(self.current_);
    self.test_.threads[i]();
    self.threads_[i].ended = true;
    // Back to main_ through uc_link.
  }

  void Race(const char* doing, const char* done, int other, const void* at) {
    std::ostringstream why;
    why << "data race: thread " << current_ << ' ' << doing << ' ' << at << ", " << done
        << " by thread " << other << " without happens-before";
    Fail(why.str());
  }

  Bounds bounds_;
  Test test_;
  std::vector<ThreadState> threads_;
  std::vector<Choice> path_;
  std::vector<Segment> trace_;
  // Who has touched a location, in any schedule so far: a bit per thread,
  // and whether any stored to it.
  struct Touched {
    std::uint8_t threads = 0;
    bool stored = false;
  };
  std::unordered_map<const void*, Touched> touched_;
  bool grew_ = false;
  bool reduce_ = true;
  std::unordered_map<const void*, Clock> locations_;  // what a load that reads each acquires
  std::unordered_map<const Mutex*, Clock> locks_;
  std::unordered_map<std::uintptr_t, Shadow> shadow_;
  ucontext_t main_{};
  int current_ = -1;
  bool failed_ = false;
  std::string failure_;
};

namespace detail {

bool g_inside = false;

void Before(Op op, const void* at) noexcept { Explorer::Active()->Yield(op, at); }

void AfterLoad(const void* at, std::memory_order order) noexcept {
  Explorer* e = Explorer::Active();
  e->Loaded(at, order);
  e->Tick();
}

void AfterStore(const void* at, std::memory_order order) noexcept {
  Explorer::Active()->Stored(at, order, false);
}

void AfterRmw(const void* at, std::memory_order order) noexcept {
  Explorer* e = Explorer::Active();
  e->Loaded(at, order);
  e->Stored(at, order, true);
}

void AfterFence(std::memory_order order) noexcept { Explorer::Active()->Fenced(order); }

void Access(const void* at, std::size_t bytes, bool write) noexcept {
  Explorer* e = Explorer::Active();
  e->Yield(Op::Plain, at);
  e->Access(at, bytes, write);
}

}  // namespace detail

void Fail(const std::string& why) {
  Explorer* e = Explorer::Active();
  if (e != nullptr) {
    e->Fail(why);
  } else {
    std::fprintf(stderr, "explore::Fail outside an exploration: %s\n", why.c_str());
    std::abort();
  }
}

int Current() noexcept {
  Explorer* e = Explorer::Active();
  return e != nullptr ? e->Current() : -1;
}

bool Mutex::Lock() noexcept {
  Explorer* e = Explorer::Active();
  if (e == nullptr || !e->Inside()) {
    const bool abandoned = owner_ >= 0;
    owner_ = 0;
    return abandoned;
  }
  e->Yield(Op::Lock, this);
  return e->TakeLock(*this);
}

void Mutex::Unlock() noexcept {
  Explorer* e = Explorer::Active();
  if (e == nullptr || !e->Inside()) {
    owner_ = -1;
    return;
  }
  e->Yield(Op::Unlock, this);
  e->DropLock(*this);
}

namespace {

std::vector<Segment> Parse(const std::string& trace) {
  std::vector<Segment> segments;
  std::istringstream in(trace);
  std::string word;
  while (in >> word) {
    if (word.front() == 'k') {
      segments.push_back(Segment{std::stoi(word.substr(1)), true, 0});
    } else {
      const std::size_t colon = word.find(':');
      segments.push_back(Segment{std::stoi(word.substr(0, colon)), false,
                                 colon == std::string::npos ? std::size_t{1}
                                                            : static_cast<std::size_t>(std::stoul(
                                                                  word.substr(colon + 1)))});
    }
  }
  return segments;
}

}  // namespace

Outcome Explore(const std::function<Test()>& make, const Bounds& bounds) {
  Explorer explorer(bounds);
  Outcome outcome;
  for (;;) {
    ++outcome.schedules;
    const bool passed = explorer.RunOnce(make);
    // A location newly found shared was not followed until now, so what the
    // schedule found (a race, say) may not hold: start again, following it.
    if (explorer.Grew()) {
      explorer.Restart();
      continue;
    }
    if (!passed) {
      outcome.failed = true;
      outcome.trace = explorer.Trace();
      outcome.failure = explorer.Failure() + "\n  schedule " + std::to_string(outcome.schedules) +
                        ", trace: " + outcome.trace;
      return outcome;
    }
    if (outcome.schedules >= bounds.schedules) {
      outcome.failed = true;
      outcome.failure = "more than " + std::to_string(bounds.schedules) + " schedules";
      return outcome;
    }
    if (!explorer.Advance()) {
      return outcome;
    }
  }
}

Outcome Replay(const std::function<Test()>& make, const std::string& trace) {
  Explorer explorer(Bounds{});
  Outcome outcome;
  outcome.schedules = 1;
  outcome.failed = !explorer.RunTrace(make, Parse(trace));
  outcome.trace = explorer.Trace();
  outcome.failure = explorer.Failure();
  return outcome;
}

}  // namespace explore
