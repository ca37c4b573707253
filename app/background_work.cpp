/*
 * Tracks the current piece through watcher_, which Running() reads; finishing and cancelling both
 * clear it.
 */
#include "app/background_work.h"

namespace sd {

// Cancelled pieces that still run, and the one that counts.
constexpr int kPiecesAtOnce = 8;

BackgroundWork::BackgroundWork(QObject* owner) : owner_(owner) { pool_.setMaxThreadCount(kPiecesAtOnce); }

void BackgroundWork::Watch(QFuture<void> future, std::function<void()> finished) {
  watcher_ = new QFutureWatcher<void>(owner_);
  QFutureWatcher<void>* watcher = watcher_;
  QObject::connect(watcher, &QFutureWatcher<void>::finished, owner_, [this, watcher, finished = std::move(finished)] {
    // The watcher is cleared before the callback, so `finished` may start new work.
    watcher->deleteLater();
    watcher_ = nullptr;
    finished();
  });
  // Connected first, so an already finished future still reports.
  watcher->setFuture(std::move(future));
}

void BackgroundWork::Cancel() {
  if (watcher_ == nullptr) return;
  watcher_->disconnect();
  watcher_->deleteLater();
  watcher_ = nullptr;
}

}  // namespace sd
