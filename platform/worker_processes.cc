#include "platform/worker_processes.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/dos_errors.h"
#include "platform/host_calls.h"
#include "platform/platform_state.h"

namespace kovra {

namespace {

constexpr int StopSignals[3] = {SIGINT, SIGTERM, SIGHUP};

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : StopSignals) sigaddset(&set, signal_number);
  return set;
}

// Holds the stops by signal back for as long as it lives.
class StopsHeld {
 public:
  StopsHeld() {
    const sigset_t set = StopSet();
    sigprocmask(SIG_BLOCK, &set, &before_);
  }
  ~StopsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  StopsHeld(const StopsHeld&) = delete;
  StopsHeld& operator=(const StopsHeld&) = delete;

 private:
  sigset_t before_;
};

void PassOn(int signal_number) {
  WorkerState& workers = Platform.Workers;
  if (workers.StopSignal == 0) workers.StopSignal = signal_number;
  for (const WorkerSlot& slot : workers.Running) kill(slot.Pid, signal_number);
}

int NewMemoryFile(const char* name) { return memfd_create(name, MFD_CLOEXEC); }

std::string ReadWhole(int fd) {
  std::string bytes;
  if (fd < 0) return bytes;
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return bytes;
}

// Empties the worker's files for the next one, which writes them from their start.
bool EmptySlot(const WorkerSlot& slot) {
  for (int fd : {slot.OutputFd, slot.ErrorsFd, slot.ResultFd}) {
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) return false;
  }
  return true;
}

void CloseSlot(const WorkerSlot& slot) {
  for (int fd : {slot.OutputFd, slot.ErrorsFd, slot.ResultFd}) {
    if (fd >= 0) close(fd);
  }
}

void ReportAtExit() {
  if (Platform.Workers.Report != nullptr) Platform.Workers.Report();
}

// The worker's side, before its body: the standard files and the result file in place, the stops by
// signal as a run started alone has them.
void BecomeWorker(const WorkerSlot& slot) {
  setpgid(0, 0);
  dup2(slot.OutputFd, STDOUT_FILENO);
  dup2(slot.ErrorsFd, STDERR_FILENO);
  const int result_fd = dup(slot.ResultFd);
  WorkerState& workers = Platform.Workers;
  for (int i = 0; i < 3; ++i) sigaction(StopSignals[i], &workers.Before[i], nullptr);
  for (const WorkerSlot& other : workers.Running) CloseSlot(other);
  for (const WorkerSlot& other : workers.Spare) CloseSlot(other);
  CloseSlot(slot);
  workers = WorkerState{};
  DosPrepareStops();
  Platform.Kept.WorkerResultFd = result_fd;
}

}  // namespace

bool DosStartWorker(long id, void (*body)(void* data), void* data, std::string* reason) {
  WorkerState& workers = Platform.Workers;
  WorkerSlot slot;
  if (!workers.Spare.empty()) {
    slot = workers.Spare.back();
    workers.Spare.pop_back();
  } else {
    slot.OutputFd = NewMemoryFile("kovra-output");
    slot.ErrorsFd = NewMemoryFile("kovra-errors");
    slot.ResultFd = NewMemoryFile("kovra-result");
  }
  slot.Id = id;
  if (slot.OutputFd < 0 || slot.ErrorsFd < 0 || slot.ResultFd < 0) {
    *reason = std::strerror(errno);
    CloseSlot(slot);
    return false;
  }
  StopsHeld held;
  workers.Running.reserve(workers.Running.size() + 1);
  const pid_t pid = fork();
  if (pid < 0) {
    *reason = std::strerror(errno);
    CloseSlot(slot);
    return false;
  }
  if (pid == 0) {
    BecomeWorker(slot);
    const sigset_t set = StopSet();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    body(data);
    std::exit(0);
  }
  slot.Pid = pid;
  workers.Running.push_back(slot);
  return true;
}

int DosRunningWorkers() { return static_cast<int>(Platform.Workers.Running.size()); }

bool DosWaitWorker(DosWorkerEnd* end) {
  WorkerState& workers = Platform.Workers;
  if (workers.Running.empty()) return false;
  int status = 0;
  pid_t pid = -1;
  for (;;) {
    pid = waitpid(-1, &status, 0);
    if (pid < 0 && errno == EINTR) continue;
    if (pid < 0) return false;
    bool ours = false;
    for (const WorkerSlot& slot : workers.Running) ours = ours || slot.Pid == pid;
    if (ours) break;
  }
  WorkerSlot slot;
  {
    StopsHeld held;
    for (std::size_t i = 0; i < workers.Running.size(); ++i) {
      if (workers.Running[i].Pid != pid) continue;
      slot = workers.Running[i];
      workers.Running[i] = workers.Running.back();
      workers.Running.pop_back();
      break;
    }
  }
  end->Id = slot.Id;
  end->Output = ReadWhole(slot.OutputFd);
  end->Errors = ReadWhole(slot.ErrorsFd);
  end->Result = ReadWhole(slot.ResultFd);
  end->Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  end->Status = end->Signal != 0 ? 128 + end->Signal : WEXITSTATUS(status);
  if (EmptySlot(slot)) {
    workers.Spare.push_back(slot);
  } else {
    CloseSlot(slot);
  }
  return true;
}

void DosAtWorkerEnd(void (*report)()) {
  Platform.Workers.Report = report;
  std::atexit(ReportAtExit);
}

void DosSendResult(std::string_view bytes) {
  if (Platform.Kept.WorkerResultFd >= 0) WriteAll(Platform.Kept.WorkerResultFd, bytes);
}

void DosForwardStopsToWorkers() {
  WorkerState& workers = Platform.Workers;
  if (workers.Forwarding) return;
  workers.Forwarding = true;
  for (int i = 0; i < 3; ++i) {
    struct sigaction pass = {};
    pass.sa_handler = PassOn;
    sigemptyset(&pass.sa_mask);
    pass.sa_flags = SA_RESTART;
    sigaction(StopSignals[i], nullptr, &workers.Before[i]);
    // A stop ignored when the program started stays ignored, here and in every worker.
    if (workers.Before[i].sa_handler == SIG_IGN) continue;
    sigaction(StopSignals[i], &pass, nullptr);
  }
}

int DosStopSignal() { return Platform.Workers.StopSignal; }

void DosEndBySignal(int signal_number) {
  signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

int DosProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

bool DosErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void DosWriteOutputBytes(std::string_view bytes) {
  if (!WriteAll(STDOUT_FILENO, bytes)) StopOnFailedOutput(errno);
}

void DosWriteErrorBytes(std::string_view bytes) { WriteAll(STDERR_FILENO, bytes); }

}  // namespace kovra

#include <ctime>

namespace kovra {

double DosMonotonicSeconds() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace kovra
