#include "cli/interruption.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace sd::cli {

Interruption::Interruption() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Waits for the process's whole life; nothing to join.
  std::thread([this, signals] {
    int signal = 0;
    sigwait(&signals, &signal);
    requested_.store(true);
    sigwait(&signals, &signal);
    _exit(128 + signal);
  }).detach();
}

}  // namespace sd::cli
