// Processes that each do one piece of work after another while the one that started them waits: what
// each wrote to standard output and standard error for a piece, what it gave back, and how it ended;
// the stops by signal passed on to every one of them; the processors to use, and the terminal of
// standard error.
#pragma once

#include <string>
#include <string_view>

namespace kovra {

// How a piece of work ended, and everything its worker wrote for it.
struct DosWorkerEnd {
  long Id = 0;          // as given to DosStartWorker
  std::string Output;   // its standard output, every byte
  std::string Errors;   // its standard error, every byte
  std::string Result;   // what the body gave back, where it returned
  int Status = 0;       // the body's status, or the worker's exit status; 128 + the signal where one ended it
  int Signal = 0;       // the signal that ended the worker, or 0
};

// The work of every worker: body(data, argument, result) does one piece of work and returns its
// status, with what it gives back in *result; the worker then waits for the next piece. A body may
// also end the process instead: the piece ends with the worker, whose exit status or signal is the
// piece's, and the next piece goes to a fresh worker. Set once, before the first DosStartWorker.
void DosSetWorkerBody(int (*body)(void* data, std::string_view argument, std::string* result), void* data);

// Gives the body's work on argument to a worker: an idle one, or one started in a process of its
// own. A worker starts as a run started alone would: its stops by signal set up (DosPrepareStops),
// in a process group of its own, so that only DosForwardStopsToWorkers passes a signal on to it,
// and once. False where no worker can be started; *reason then holds why.
bool DosStartWorker(long id, std::string_view argument, std::string* reason);

// The number of pieces of work given to workers whose end has not been told yet.
int DosRunningWorkers();

// Waits until one piece of work has ended and tells it in *end. False where none is running.
bool DosWaitWorker(DosWorkerEnd* end);

// Ends the workers, once none is working.
void DosEndWorkers();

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
