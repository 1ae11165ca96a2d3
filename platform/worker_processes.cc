#include "platform/worker_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

// In the command: a stop is passed on to every worker.
void PassOn(int signal_number) {
  WorkerState& workers = Platform.Workers;
  if (workers.StopSignal == 0) workers.StopSignal = signal_number;
  for (const WorkerSlot& slot : workers.Slots) {
    if (slot.Pid > 0) kill(slot.Pid, signal_number);
  }
}

// The whole of a worker's file, read where it stands.
std::string ReadWhole(int fd) {
  std::string bytes;
  struct stat status = {};
  if (fstat(fd, &status) != 0) status.st_size = -1;
  if (status.st_size > 0) bytes.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[65536];
  for (off_t at = 0; at != status.st_size;) {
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

// A job, from the command to a worker: the id, the argument's size, the argument.
struct JobHeader {
  long Id = 0;
  std::uint64_t Size = 0;
};

// A job done, from a worker to the command: the id, the body's status, the size of what it gave
// back, which follows.
struct EndHeader {
  long Id = 0;
  int Status = 0;
  std::uint64_t ResultSize = 0;
};

// A worker's life: one job after another, each given to the body in this process, until the command
// closes the pipe of jobs. What the body writes goes to the slot's files, which the command reads
// and empties before it sends the next job. Its stops by signal are a run's own: a stop ends it.
[[noreturn]] void RunWorker(std::size_t index) {
  setpgid(0, 0);
  WorkerState& workers = Platform.Workers;
  WorkerSlot& slot = workers.Slots[index];
  dup2(slot.OutputFd, STDOUT_FILENO);
  dup2(slot.ErrorsFd, STDERR_FILENO);
  const int jobs_fd = slot.JobsFd;
  const int ends_fd = slot.EndsFd;
  // The other workers' pipes and files are the command's: a worker that held them would keep them open.
  for (std::size_t i = 0; i < workers.Slots.size(); ++i) {
    WorkerSlot& other = workers.Slots[i];
    if (i != index) {
      CloseFd(other.JobsFd);
      CloseFd(other.EndsFd);
    }
    CloseFd(other.OutputFd);
    CloseFd(other.ErrorsFd);
  }
  for (int i = 0; i < 3; ++i) sigaction(StopSignals[i], &workers.Before[i], nullptr);
  int (*body)(void*, std::string_view, std::string*) = workers.Body;
  void* data = workers.BodyData;
  workers = WorkerState{};
  DosPrepareStops();
  const sigset_t set = StopSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::string argument;
  std::string result;
  for (;;) {
    JobHeader job;
    if (!ReadExactly(jobs_fd, &job, sizeof job)) _exit(0);
    argument.resize(job.Size);
    if (!ReadExactly(jobs_fd, argument.data(), argument.size())) _exit(0);
    result.clear();
    EndHeader end;
    end.Id = job.Id;
    end.Status = body(data, argument, &result);
    end.ResultSize = result.size();
    if (!WriteAll(ends_fd, std::string_view(reinterpret_cast<const char*>(&end), sizeof end)) ||
        !WriteAll(ends_fd, result)) {
      _exit(0);
    }
  }
}

// Starts a worker in the slot, which has none; false where it cannot be started, for *reason.
bool StartWorkerProcess(std::size_t index, std::string* reason) {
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
  WorkerSlot& slot = workers.Slots[index];
  const pid_t pid = fork();
  if (pid == 0) {
    close(jobs[1]);
    close(ends[0]);
    slot.JobsFd = jobs[0];
    slot.EndsFd = ends[1];
    RunWorker(index);
  }
  const int fork_errno = errno;
  close(jobs[0]);
  close(ends[1]);
  if (pid < 0) {
    *reason = std::strerror(fork_errno);
    close(jobs[1]);
    close(ends[0]);
    return false;
  }
  slot.Pid = pid;
  slot.JobsFd = jobs[1];
  slot.EndsFd = ends[0];
  return true;
}

// Makes a slot for one more worker, with the files its standard output and error go to; false where
// they cannot be made.
bool AddSlot(std::string* reason) {
  WorkerSlot slot;
  slot.OutputFd = memfd_create("kovra-output", MFD_CLOEXEC);
  slot.ErrorsFd = memfd_create("kovra-errors", MFD_CLOEXEC);
  if (slot.OutputFd < 0 || slot.ErrorsFd < 0) {
    *reason = std::strerror(errno);
    CloseFd(slot.OutputFd);
    CloseFd(slot.ErrorsFd);
    return false;
  }
  StopsHeld held;
  Platform.Workers.Slots.push_back(slot);
  return true;
}

bool EmptyFiles(const WorkerSlot& slot) {
  for (int fd : {slot.OutputFd, slot.ErrorsFd}) {
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) return false;
  }
  return true;
}

// Tells how the slot's worker ended, once its pipe of ends is closed or closes: it is gone, or goes.
void ReapWorker(WorkerSlot& slot, DosWorkerEnd* end) {
  CloseFd(slot.JobsFd);
  CloseFd(slot.EndsFd);
  pid_t pid = 0;
  {
    StopsHeld held;
    pid = slot.Pid;
    slot.Pid = 0;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  end->Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  end->Status = end->Signal != 0 ? 128 + end->Signal : WEXITSTATUS(status);
}

// Reads the end of the slot's job: the header its worker sends, or where the worker is gone, its own
// end; and then what it wrote.
void ReadEnd(WorkerSlot& slot, DosWorkerEnd* end) {
  EndHeader header;
  end->Id = slot.Job;
  end->Signal = 0;
  slot.Busy = false;
  if (ReadExactly(slot.EndsFd, &header, sizeof header)) {
    end->Status = header.Status;
    end->Result.resize(header.ResultSize);
    if (!ReadExactly(slot.EndsFd, end->Result.data(), end->Result.size())) {
      end->Result.clear();
      ReapWorker(slot, end);
    }
  } else {
    ReapWorker(slot, end);
  }
  end->Output = ReadWhole(slot.OutputFd);
  end->Errors = ReadWhole(slot.ErrorsFd);
  // Files that cannot be emptied would mix this job's bytes into the next one's: the slot is given up.
  if (!EmptyFiles(slot)) {
    if (slot.Pid > 0) {
      DosWorkerEnd ignored;
      ReapWorker(slot, &ignored);
    }
    CloseFd(slot.OutputFd);
    CloseFd(slot.ErrorsFd);
  }
}

bool SendJob(const WorkerSlot& slot, long id, std::string_view argument) {
  JobHeader job;
  job.Id = id;
  job.Size = argument.size();
  return WriteAll(slot.JobsFd, std::string_view(reinterpret_cast<const char*>(&job), sizeof job)) &&
         WriteAll(slot.JobsFd, argument);
}

}  // namespace

void DosSetWorkerBody(int (*body)(void* data, std::string_view argument, std::string* result), void* data) {
  Platform.Workers.Body = body;
  Platform.Workers.BodyData = data;
}

bool DosStartWorker(long id, std::string_view argument, std::string* reason) {
  WorkerState& workers = Platform.Workers;
  // An idle worker first, then a slot whose worker is gone, then a new slot.
  std::size_t chosen = workers.Slots.size();
  for (std::size_t i = 0; i < workers.Slots.size(); ++i) {
    const WorkerSlot& slot = workers.Slots[i];
    if (slot.Busy || slot.OutputFd < 0) continue;
    if (slot.Pid > 0) {
      chosen = i;
      break;
    }
    if (chosen == workers.Slots.size()) chosen = i;
  }
  if (chosen == workers.Slots.size() && !AddSlot(reason)) return false;
  // A worker idle since its last job may have gone meanwhile: the job goes to a fresh one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    WorkerSlot& slot = workers.Slots[chosen];
    if (slot.Pid == 0 && !StartWorkerProcess(chosen, reason)) return false;
    if (SendJob(slot, id, argument)) {
      slot.Busy = true;
      slot.Job = id;
      return true;
    }
    *reason = std::strerror(errno);
    DosWorkerEnd ignored;
    ReapWorker(slot, &ignored);
  }
  return false;
}

int DosRunningWorkers() {
  int busy = 0;
  for (const WorkerSlot& slot : Platform.Workers.Slots) busy += slot.Busy ? 1 : 0;
  return busy;
}

bool DosWaitWorker(DosWorkerEnd* end) {
  WorkerState& workers = Platform.Workers;
  std::vector<pollfd> waiting;
  std::vector<std::size_t> which;
  for (std::size_t i = 0; i < workers.Slots.size(); ++i) {
    if (!workers.Slots[i].Busy) continue;
    waiting.push_back({workers.Slots[i].EndsFd, POLLIN, 0});
    which.push_back(i);
  }
  if (waiting.empty()) return false;
  // One worker at work: its end is read without asking which pipe is ready.
  if (waiting.size() == 1) {
    ReadEnd(workers.Slots[which[0]], end);
    return true;
  }
  for (;;) {
    const int ready = poll(waiting.data(), waiting.size(), -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      if (waiting[k].revents == 0) continue;
      ReadEnd(workers.Slots[which[k]], end);
      return true;
    }
  }
}

void DosEndWorkers() {
  WorkerState& workers = Platform.Workers;
  for (WorkerSlot& slot : workers.Slots) CloseFd(slot.JobsFd);
  for (WorkerSlot& slot : workers.Slots) {
    if (slot.Pid > 0) {
      DosWorkerEnd ignored;
      ReapWorker(slot, &ignored);
    }
    CloseFd(slot.OutputFd);
    CloseFd(slot.ErrorsFd);
  }
  StopsHeld held;
  workers.Slots.clear();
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
