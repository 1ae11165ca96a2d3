#include "platform/worker_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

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

// In the command: a stop is passed on to every spawner, which passes it on to its worker.
void PassOn(int signal_number) {
  WorkerState& workers = Platform.Workers;
  if (workers.StopSignal == 0) workers.StopSignal = signal_number;
  for (const SpawnerSlot& spawner : workers.Spawners) kill(spawner.Pid, signal_number);
}

// In a spawner.
void PassToWorker(int signal_number) {
  WorkerState& workers = Platform.Workers;
  workers.StopSignal = signal_number;
  if (workers.WorkerPid > 0) kill(workers.WorkerPid, signal_number);
}

std::string ReadWhole(int fd) {
  std::string bytes;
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

bool ReadExactly(int fd, void* into, std::size_t size) {
  char* at = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t n = read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void ReportAtExit() {
  if (Platform.Workers.Report != nullptr) Platform.Workers.Report();
}

// A job, from the command to a spawner: the id, the argument's size, the argument.
struct JobHeader {
  long Id = 0;
  std::uint64_t Size = 0;
};

// An end, from a spawner to the command: the id, how the worker ended, the sizes of its files.
struct EndHeader {
  long Id = 0;
  int Status = 0;
  int Signal = 0;
  std::uint64_t Sizes[3] = {};
};

// The worker's side, before its body: the standard files and the result file in place, the stops by
// signal as a run started alone has them, nothing of its spawner's left open.
[[noreturn]] void RunWorker(WorkerSlot slot, int jobs_fd, int ends_fd, std::string_view argument) {
  setpgid(0, 0);
  dup2(slot.OutputFd, STDOUT_FILENO);
  dup2(slot.ErrorsFd, STDERR_FILENO);
  const int result_fd = dup(slot.ResultFd);
  WorkerState& workers = Platform.Workers;
  for (int i = 0; i < 3; ++i) sigaction(StopSignals[i], &workers.Before[i], nullptr);
  close(jobs_fd);
  close(ends_fd);
  CloseFd(slot.OutputFd);
  CloseFd(slot.ErrorsFd);
  CloseFd(slot.ResultFd);
  void (*body)(void*, std::string_view) = workers.Body;
  void* data = workers.BodyData;
  const std::string kept(argument);
  workers = WorkerState{};
  DosPrepareStops();
  Platform.Kept.WorkerResultFd = result_fd;
  const sigset_t set = StopSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  body(data, kept);
  std::exit(0);
}

bool EmptySlot(const WorkerSlot& slot) {
  for (int fd : {slot.OutputFd, slot.ErrorsFd, slot.ResultFd}) {
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) return false;
  }
  return true;
}

// A spawner's life: one job after another, each a worker forked and waited for, until the command
// closes the pipe of jobs. A stop is passed on to the worker running; the spawner itself goes on, to
// tell how the worker ended.
[[noreturn]] void RunSpawner(int jobs_fd, int ends_fd) {
  setpgid(0, 0);
  struct sigaction pass = {};
  pass.sa_handler = PassToWorker;
  sigemptyset(&pass.sa_mask);
  pass.sa_flags = SA_RESTART;
  WorkerState& workers = Platform.Workers;
  for (int i = 0; i < 3; ++i) {
    if (workers.Before[i].sa_handler != SIG_IGN) sigaction(StopSignals[i], &pass, nullptr);
  }
  const sigset_t set = StopSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  WorkerSlot slot;
  slot.OutputFd = memfd_create("kovra-output", MFD_CLOEXEC);
  slot.ErrorsFd = memfd_create("kovra-errors", MFD_CLOEXEC);
  slot.ResultFd = memfd_create("kovra-result", MFD_CLOEXEC);
  std::string argument;
  for (;;) {
    JobHeader job;
    if (!ReadExactly(jobs_fd, &job, sizeof job)) _exit(0);
    argument.resize(job.Size);
    if (!ReadExactly(jobs_fd, argument.data(), argument.size())) _exit(0);
    EndHeader end;
    end.Id = job.Id;
    int status = 0;
    pid_t pid = -1;
    {
      StopsHeld held;
      if (slot.OutputFd >= 0 && slot.ErrorsFd >= 0 && slot.ResultFd >= 0 && EmptySlot(slot)) pid = fork();
      if (pid == 0) RunWorker(slot, jobs_fd, ends_fd, argument);
      workers.WorkerPid = pid;
      // A stop that came before the worker could be told of it.
      if (pid > 0 && workers.StopSignal != 0) kill(pid, workers.StopSignal);
    }
    if (pid < 0) {
      end.Status = 128 + SIGKILL;
      end.Signal = SIGKILL;
    } else {
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      workers.WorkerPid = 0;
      end.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      end.Status = end.Signal != 0 ? 128 + end.Signal : WEXITSTATUS(status);
    }
    std::string files[3];
    if (pid > 0) {
      files[0] = ReadWhole(slot.OutputFd);
      files[1] = ReadWhole(slot.ErrorsFd);
      files[2] = ReadWhole(slot.ResultFd);
    }
    for (int i = 0; i < 3; ++i) end.Sizes[i] = files[i].size();
    bool sent = WriteAll(ends_fd, std::string_view(reinterpret_cast<const char*>(&end), sizeof end));
    for (const std::string& file : files) sent = sent && WriteAll(ends_fd, file);
    if (!sent) _exit(0);
  }
}

// Makes a spawner; false where it cannot be made.
bool StartSpawner(std::string* reason) {
  WorkerState& workers = Platform.Workers;
  int jobs[2] = {-1, -1};
  int ends[2] = {-1, -1};
  if (pipe2(jobs, O_CLOEXEC) != 0 || pipe2(ends, O_CLOEXEC) != 0) {
    *reason = std::strerror(errno);
    for (int fd : {jobs[0], jobs[1], ends[0], ends[1]}) {
      if (fd >= 0) close(fd);
    }
    return false;
  }
  StopsHeld held;
  workers.Spawners.reserve(workers.Spawners.size() + 1);
  const pid_t pid = fork();
  if (pid < 0) {
    *reason = std::strerror(errno);
    for (int fd : {jobs[0], jobs[1], ends[0], ends[1]}) close(fd);
    return false;
  }
  if (pid == 0) {
    close(jobs[1]);
    close(ends[0]);
    // The other spawners' pipes are the command's: a spawner that held them would keep them open.
    for (SpawnerSlot& other : workers.Spawners) {
      CloseFd(other.JobsFd);
      CloseFd(other.EndsFd);
    }
    workers.Spawners.clear();
    RunSpawner(jobs[0], ends[1]);
  }
  close(jobs[0]);
  close(ends[1]);
  SpawnerSlot spawner;
  spawner.Pid = pid;
  spawner.JobsFd = jobs[1];
  spawner.EndsFd = ends[0];
  workers.Spawners.push_back(spawner);
  return true;
}

// Reads the end a spawner tells; one whose spawner is gone reads as a worker killed.
void ReadEnd(SpawnerSlot& spawner, long id, DosWorkerEnd* end) {
  EndHeader header;
  end->Id = id;
  spawner.Busy = false;
  if (!ReadExactly(spawner.EndsFd, &header, sizeof header)) {
    end->Signal = SIGKILL;
    end->Status = 128 + SIGKILL;
    CloseFd(spawner.JobsFd);
    CloseFd(spawner.EndsFd);
    return;
  }
  end->Id = header.Id;
  end->Status = header.Status;
  end->Signal = header.Signal;
  std::string* files[3] = {&end->Output, &end->Errors, &end->Result};
  for (int i = 0; i < 3; ++i) {
    files[i]->resize(header.Sizes[i]);
    if (!ReadExactly(spawner.EndsFd, files[i]->data(), files[i]->size())) files[i]->clear();
  }
}

}  // namespace

void DosSetWorkerBody(void (*body)(void* data, std::string_view argument), void* data) {
  Platform.Workers.Body = body;
  Platform.Workers.BodyData = data;
}

bool DosStartWorker(long id, std::string_view argument, std::string* reason) {
  WorkerState& workers = Platform.Workers;
  SpawnerSlot* free = nullptr;
  for (SpawnerSlot& spawner : workers.Spawners) {
    if (!spawner.Busy && spawner.JobsFd >= 0) free = &spawner;
  }
  if (free == nullptr) {
    if (!StartSpawner(reason)) return false;
    free = &workers.Spawners.back();
  }
  JobHeader job;
  job.Id = id;
  job.Size = argument.size();
  if (!WriteAll(free->JobsFd, std::string_view(reinterpret_cast<const char*>(&job), sizeof job)) ||
      !WriteAll(free->JobsFd, argument)) {
    *reason = std::strerror(errno);
    CloseFd(free->JobsFd);
    return false;
  }
  free->Busy = true;
  free->Job = id;
  return true;
}

int DosRunningWorkers() {
  int busy = 0;
  for (const SpawnerSlot& spawner : Platform.Workers.Spawners) busy += spawner.Busy ? 1 : 0;
  return busy;
}

bool DosWaitWorker(DosWorkerEnd* end) {
  WorkerState& workers = Platform.Workers;
  std::vector<pollfd> waiting;
  std::vector<std::size_t> which;
  for (std::size_t i = 0; i < workers.Spawners.size(); ++i) {
    if (!workers.Spawners[i].Busy) continue;
    waiting.push_back({workers.Spawners[i].EndsFd, POLLIN, 0});
    which.push_back(i);
  }
  if (waiting.empty()) return false;
  for (;;) {
    const int ready = poll(waiting.data(), waiting.size(), -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      if (waiting[k].revents == 0) continue;
      SpawnerSlot& spawner = workers.Spawners[which[k]];
      ReadEnd(spawner, spawner.Job, end);
      return true;
    }
  }
}

void DosEndWorkers() {
  WorkerState& workers = Platform.Workers;
  for (SpawnerSlot& spawner : workers.Spawners) CloseFd(spawner.JobsFd);
  for (SpawnerSlot& spawner : workers.Spawners) {
    int status = 0;
    while (waitpid(spawner.Pid, &status, 0) < 0 && errno == EINTR) {
    }
    CloseFd(spawner.EndsFd);
  }
  StopsHeld held;
  workers.Spawners.clear();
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

double DosMonotonicSeconds() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace kovra
