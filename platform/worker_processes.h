// Processes that each do one piece of work while the one that started them waits: what each wrote to
// standard output and standard error, what it sent back, and how it ended; the stops by signal
// passed on to every one of them; the processors to use, and the terminal of standard error.
#pragma once

#include <string>
#include <string_view>

namespace kovra {

// How a worker ended, and everything it wrote.
struct DosWorkerEnd {
  long Id = 0;          // as given to DosStartWorker
  std::string Output;   // its standard output, every byte
  std::string Errors;   // its standard error, every byte
  std::string Result;   // what it sent with DosSendResult
  int Status = 0;       // its exit status; 128 + the signal where one ended it
  int Signal = 0;       // the signal that ended it, or 0
};

// The work of every worker: body(data, argument), which ends the process itself (a body that
// returns ends it with status 0). Set once, before the first DosStartWorker.
void DosSetWorkerBody(void (*body)(void* data, std::string_view argument), void* data);

// Starts the body on argument in a process of its own. A worker starts as a run started alone
// would: its stops by signal set up (DosPrepareStops), in a process group of its own, so that only
// DosForwardStopsToWorkers passes a signal on to it, and once. Workers are forked by spawners, each
// starting one at a time, so that the forks of many workers do not wait for one another; a spawner
// is made where none is free. False where no process can be made; *reason then holds why.
bool DosStartWorker(long id, std::string_view argument, std::string* reason);

// The number of workers started whose end has not been told yet.
int DosRunningWorkers();

// Waits until one worker has ended and tells it in *end. False where none is running.
bool DosWaitWorker(DosWorkerEnd* end);

// Ends the spawners, once no worker runs.
void DosEndWorkers();

// In a worker: report is called as the process ends by an exit or a stop (not by a signal), and
// may send its bytes with DosSendResult.
void DosAtWorkerEnd(void (*report)());
void DosSendResult(std::string_view bytes);

// From now on an interrupt, a termination or a hang-up of this process is passed on to every
// worker running, and noted instead of ending this process: DosStopSignal says which one came.
void DosForwardStopsToWorkers();
int DosStopSignal();

// The processors this process may run on.
int DosProcessorCount();

// True where standard error is a terminal.
bool DosErrorIsTerminal();

// Writes the bytes as they are to standard output (a failed write stops the run, as DosWriteLine
// does) or to standard error (a failed write changes nothing).
void DosWriteOutputBytes(std::string_view bytes);
void DosWriteErrorBytes(std::string_view bytes);

}  // namespace kovra

namespace kovra {

// Seconds from some fixed point in the past, for rates.
double DosMonotonicSeconds();

}  // namespace kovra
