// One piece of work at a time on a worker thread, its result handed back on
// the user-interface thread. The work gets copies (or shared, immutable
// parts) of its inputs, never the window's own objects, so that a cancelled
// piece can run on to its end while the window goes on: its result is then
// simply dropped. The processing functions have no points at which they
// could stop early.
//
// The work runs on threads of its own, not on Qt's global pool: Qt scales
// and converts large images for drawing on that pool, and a window whose
// work held its only thread (one processor) could not repaint, nor take
// Escape, until the work ended.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace sd {

class BackgroundWork {
 public:
  // Callbacks run on `owner`'s thread; none runs after `owner` is destroyed.
  explicit BackgroundWork(QObject* owner);
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  bool Running() const { return watcher_ != nullptr; }

  // Runs `work` (which must not touch the window) on a worker thread. When
  // it ends, unless cancelled, `finish` runs on the owner's thread with a
  // function that gives the result or throws the work's error.
  template <typename Result>
  void Start(std::function<Result()> work, std::function<void(const std::function<Result()>&)> finish) {
    struct Outcome {
      std::optional<Result> value;
      std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    QFuture<void> future = QtConcurrent::run(&pool_, [outcome, work = std::move(work)] {
      try {
        outcome->value.emplace(work());
      } catch (...) {
        outcome->error = std::current_exception();
      }
    });
    Watch(std::move(future), [outcome, finish = std::move(finish)] {
      finish([&outcome]() -> Result {
        if (outcome->error) std::rethrow_exception(outcome->error);
        return std::move(*outcome->value);
      });
    });
  }

  // Drops the result of the running work; no callback runs for it.
  void Cancel();
  // Waits until every piece has ended, cancelled ones too.
  void WaitForAll() { pool_.waitForDone(); }

 private:
  void Watch(QFuture<void> future, std::function<void()> finished);

  QObject* owner_;
  QFutureWatcher<void>* watcher_ = nullptr;
  // A cancelled piece runs on beside the next one: a thread for each.
  QThreadPool pool_;
};

}  // namespace sd
