#include "run/tree_run.h"

#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/catalog_choice.h"
#include "catalog/catalog_state.h"
#include "catalog/catalog_writer.h"
#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/dos_errors.h"
#include "platform/dos_process.h"
#include "platform/dos_text.h"
#include "platform/output_charset.h"
#include "platform/tree_walk.h"
#include "platform/worker_processes.h"
#include "run/command_run.h"
#include "run/messages.h"
#include "run/options.h"
#include "run/run_state.h"
#include "run/usage.h"

namespace kovra {

namespace {

constexpr int CounterCount = 6;

// One directory of the walk, from the moment it is met until its lines are printed.
struct TreeNode {
  std::string Path;
  long Parent = -1;
  // Its subdirectories met and not yet done: it starts only once there are none.
  int Waiting = 0;
  // Updated: it holds a catalog, is the operand, or --create makes one.
  bool Runs = false;
  bool Started = false;
  bool Done = false;
  // It could not be listed, or no worker could be started for it, for the reason given.
  bool Unlisted = false;
  bool NoWorker = false;
  std::string Reason;
  DosWorkerEnd End;
};

// A directory being listed: its subdirectories in the order they are walked.
struct WalkFrame {
  long Node = -1;
  std::vector<std::string> Subdirs;
  std::size_t Next = 0;
};

struct TreeTotals {
  long Found = 0;
  long Printed = 0;
  long Unchanged = 0;
  long Changed = 0;
  long Stopped = 0;
  long Counters[CounterCount] = {};
  std::string FirstStop;
  int FirstStatus = 0;
};

// The walk's own state: what the command holds is its depth and the directories waiting for their
// children, never the whole tree.
struct TreeWalk {
  std::unordered_map<long, TreeNode> Nodes;
  std::vector<WalkFrame> Stack;
  // Directories whose subdirectories are all met, children before parents: the order of the work
  // and of the lines printed.
  std::deque<long> Listed;
  long NextId = 0;
  std::uint64_t RootDevice = 0;
  int Jobs = 1;
  TreeTotals Totals;
  // The command line each worker reads again, the operand's word replaced by its directory.
  std::vector<char*> Arguments;
  int OperandIndex = -1;
  bool Progress = false;
  double Started = 0;
  double ProgressShown = 0;
};

const std::string_view* CounterLabels() {
  static const std::string_view labels[CounterCount] = {LabelLinksUp,     LabelMissing,     LabelFound,
                                                        LabelNewDirs,     LabelNewCatalogs, LabelNewFiles};
  return labels;
}

bool IsCatalogName(std::string_view name) {
  for (std::string_view catalog : CatalogNames) {
    if (catalog.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      char c = name[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == catalog[i];
    }
    if (same) return true;
  }
  return false;
}

bool Excluded(const std::string& name) {
  for (const std::string& pattern : Options.Tree.Excludes) {
    if (DosNameMatches(pattern, name)) return true;
  }
  return false;
}

std::string Join(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

void MarkListed(TreeWalk& walk, long id) {
  walk.Listed.push_back(id);
  ++walk.Totals.Found;
}

// Lists the directory at path: the subdirectories the walk goes into, in their order, and whether
// it holds a catalog. False where it cannot be listed, for *reason.
bool ReadDirectory(const TreeWalk& walk, const std::string& path, std::vector<std::string>* subdirs, bool* catalog,
                   std::string* reason) {
  std::vector<WalkEntry> entries;
  *catalog = false;
  if (!DosListForWalk(path, &entries, reason)) return false;
  for (WalkEntry& entry : entries) {
    if (entry.Kind != WalkKind::Directory) {
      if (IsCatalogName(entry.Name)) *catalog = true;
      continue;
    }
    if (entry.Name.front() == '.' || Excluded(entry.Name)) continue;
    if (Options.Tree.OneFileSystem && entry.Device != walk.RootDevice) continue;
    subdirs->push_back(std::move(entry.Name));
  }
  return true;
}

// Meets the directory at path: counted in its parent, listed, its subdirectories kept for the walk.
void Enter(TreeWalk& walk, long parent, const std::string& path) {
  const long id = walk.NextId++;
  TreeNode& node = walk.Nodes[id];
  node.Path = path;
  node.Parent = parent;
  if (parent >= 0) ++walk.Nodes[parent].Waiting;
  WalkFrame frame;
  frame.Node = id;
  bool catalog = false;
  std::string reason;
  const bool listed = ReadDirectory(walk, path, &frame.Subdirs, &catalog, &reason);
  // The operand is updated whatever it holds, as a run on it alone would be; where it cannot be
  // listed, its own run tells why.
  node.Runs = parent < 0 || catalog || (listed && Options.Tree.Create);
  if (!listed) {
    if (parent >= 0) {
      node.Unlisted = true;
      node.Reason = reason;
    }
    MarkListed(walk, id);
    return;
  }
  walk.Stack.push_back(std::move(frame));
}

// Whether the directory at path is one CreateCatalogs makes a catalog in, and the catalog would be
// there to be found: listed, with nothing under a catalog name, and room for the new one.
bool GetsCatalog(const std::string& path) {
  std::vector<WalkEntry> entries;
  std::string reason;
  if (!DosListForWalk(path, &entries, &reason)) return false;
  for (const WalkEntry& entry : entries) {
    if (IsCatalogName(entry.Name)) return false;
  }
  return DosCouldCreateEmptyFile(Join(path, std::string(CatalogNames.back())));
}

// A preview with --create makes no catalog, yet shows the lines the walk would write: each
// subdirectory of path that the walk would have given one by now holds one, for the markers.
void NotePendingCatalogs(const TreeWalk& walk, const std::string& path) {
  std::vector<std::string> subdirs;
  bool catalog = false;
  std::string reason;
  if (!ReadDirectory(walk, path, &subdirs, &catalog, &reason)) return;
  for (const std::string& name : subdirs) {
    CatalogState::DirIdentity pending;
    const std::string sub = Join(path, name);
    if (GetsCatalog(sub) && DosWalkIdentity(sub, &pending.Device, &pending.Inode)) {
      Catalog.PendingCatalogs.push_back(pending);
    }
  }
}

// --create: a catalog in every directory of the tree that has none, all of them before any update,
// so that what a line's path finds in a sibling does not hang on the order of the work. A preview
// makes none: each directory's own preview shows the one it would make. A stop by signal ends it
// where it stands, as it ends the walk.
void CreateCatalogs(const TreeWalk& walk, const std::string& operand) {
  std::vector<std::string> waiting = {operand};
  while (!waiting.empty() && DosStopSignal() == 0) {
    const std::string path = std::move(waiting.back());
    waiting.pop_back();
    std::vector<std::string> subdirs;
    bool catalog = false;
    std::string reason;
    if (!ReadDirectory(walk, path, &subdirs, &catalog, &reason)) continue;
    if (!catalog) StartEmptyCatalogAt(Join(path, std::string(CatalogNames.back())));
    for (const std::string& name : subdirs) waiting.push_back(Join(path, name));
  }
}

void StepWalk(TreeWalk& walk) {
  WalkFrame& top = walk.Stack.back();
  if (top.Next < top.Subdirs.size()) {
    const long parent = top.Node;
    const std::string name = std::move(top.Subdirs[top.Next++]);
    Enter(walk, parent, Join(walk.Nodes[parent].Path, name));
    return;
  }
  const long id = top.Node;
  walk.Stack.pop_back();
  MarkListed(walk, id);
}

// The worker's whole work on one directory: the command line read again as a run on this directory
// alone reads it, from a state as fresh as a new process's, and put back once the run is over (its
// lock let go with it). What it gives back is the counters of its run, for the summary.
int RunOneDirectory(void* data, std::string_view directory, std::string* result) {
  const TreeWalk& walk = *static_cast<const TreeWalk*>(data);
  std::vector<char*> arguments = walk.Arguments;
  std::string path(directory);
  arguments[static_cast<std::size_t>(walk.OperandIndex)] = path.data();
  ResetRun();
  DosSetCommandLine(static_cast<int>(arguments.size()) - 1, arguments.data());
  ReadCommandOptions();
  if (Options.Tree.Create && !WritesCatalogs()) NotePendingCatalogs(walk, path);
  const int status = RunUpdateInWorker();
  const RunCounters& c = Catalog.Counters;
  char record[80];
  const int n = std::snprintf(record, sizeof record, "%d %d %d %d %d %d", c.LinksUp, c.Missing, c.Found, c.NewDirs,
                              c.NewCatalogs, c.NewFiles);
  if (n > 0) result->assign(record, static_cast<std::size_t>(n));
  ResetRun();
  return status;
}

void ClearProgress(const TreeWalk& walk) {
  if (walk.Progress && walk.ProgressShown > 0) DosWriteErrorBytes("\r\x1b[K");
}

void ShowProgress(TreeWalk& walk, const std::string& current) {
  if (!walk.Progress) return;
  const double now = DosMonotonicSeconds();
  if (now - walk.ProgressShown < 0.1) return;
  walk.ProgressShown = now;
  const double elapsed = now - walk.Started;
  char counts[96];
  const int n = std::snprintf(counts, sizeof counts, "\r%ld/%ld, %.0f/s: ", walk.Totals.Printed, walk.Totals.Found,
                              elapsed > 0 ? static_cast<double>(walk.Totals.Printed) / elapsed : 0.0);
  std::string line(counts, n > 0 ? static_cast<std::size_t>(n) : 0);
  // One line of the terminal: the current directory's tail where the whole does not fit, cut where a
  // character begins, its controls (C1 ones too) shown as "?" as in every other line.
  const std::size_t room = 60;
  std::size_t from = current.size() > room ? current.size() - room : 0;
  while (from > 0 && from < current.size() && (static_cast<unsigned char>(current[from]) & 0xC0) == 0x80) ++from;
  std::string tail = current.substr(from);
  tail.resize(MaskControls(tail, tail.data()));
  line += from > 0 ? "..." + tail : tail;
  DosWriteErrorBytes(line + "\x1b[K");
}

void Start(TreeWalk& walk, long id) {
  TreeNode& node = walk.Nodes[id];
  node.Started = true;
  std::string reason;
  if (!DosStartWorker(id, node.Path, &reason)) {
    node.Done = true;
    node.NoWorker = true;
    node.Reason = reason;
  }
}

void Finish(TreeWalk& walk, long id) {
  const long parent = walk.Nodes[id].Parent;
  if (parent >= 0) --walk.Nodes[parent].Waiting;
}

// Line ends as the output has them.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size() - 1;
    lines.push_back(text.substr(0, end + 1));
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// "PATH: " and then text, which is code page 866 or, where the output is UTF-8, already UTF-8.
void WritePathLine(const std::string& path, std::string_view text, bool text_is_output) {
  if (text_is_output && DosWritesUtf8()) {
    DosWriteLineWithHostText("", path + ": " + std::string(text), "");
  } else {
    DosWriteLineWithHostText("", path, ": " + std::string(text));
  }
}

void NoteStop(TreeWalk& walk, const TreeNode& node, int status) {
  TreeTotals& totals = walk.Totals;
  if (totals.Stopped++ == 0) {
    totals.FirstStop = node.Path;
    totals.FirstStatus = status;
  }
}

void PrintNode(TreeWalk& walk, const TreeNode& node) {
  TreeTotals& totals = walk.Totals;
  if (node.Unlisted) {
    ClearProgress(walk);
    WritePathLine(node.Path, MsgTreeUnlisted, false);
    DosWriteErrorLine({"kovra: ", node.Path, ": ", node.Reason});
    NoteStop(walk, node, TreeStoppedStatus);
    return;
  }
  if (node.NoWorker) {
    ClearProgress(walk);
    WritePathLine(node.Path, MsgTreeNoWorker, false);
    DosWriteErrorLine({"kovra: ", DosFormat(DosText("%s: cannot start a worker: %s"), {node.Path, node.Reason})});
    NoteStop(walk, node, TreeStoppedStatus);
    return;
  }
  if (!node.Runs) return;
  ++totals.Printed;
  const DosWorkerEnd& end = node.End;
  const bool completed = end.Status == 0 || end.Status == 1;
  ClearProgress(walk);
  std::vector<std::string_view> lines = SplitLines(end.Output);
  // The banner stands once, at the top of the walk's output.
  if (!lines.empty() && lines.front().starts_with("KOVRA ")) lines.erase(lines.begin());
  // A preview shows what it would change; "Updating", the report's one line and nothing else show no change.
  const bool shows_preview = !WritesCatalogs() && (end.Status != 0 || lines.size() > 2);
  long values[CounterCount] = {};  // the counters the worker sent back
  std::sscanf(end.Result.c_str(), "%ld %ld %ld %ld %ld %ld", &values[0], &values[1], &values[2], &values[3], &values[4],
              &values[5]);
  if (Options.Tree.Verbose || shows_preview) {
    for (std::string_view line : lines) DosWriteOutputBytes(line);
  } else if (end.Status == 1) {
    std::string text;
    for (int i = 0; i < CounterCount; ++i) {
      if (values[i] <= 0) continue;
      if (!text.empty()) text += ", ";
      text += std::string(CounterLabels()[i]) + std::to_string(values[i]);
    }
    WritePathLine(node.Path, text, false);
  } else if (!completed) {
    std::string_view last = lines.empty() ? std::string_view() : WithoutLineEnd(lines.back());
    std::string said = end.Signal != 0 ? "signal " + std::to_string(end.Signal) : std::string(last);
    WritePathLine(node.Path, said, end.Signal == 0);
  }
  DosWriteErrorBytes(end.Errors);
  if (!completed) {
    NoteStop(walk, node, end.Status);
    return;
  }
  ++(end.Status == 0 ? totals.Unchanged : totals.Changed);
  for (int i = 0; i < CounterCount; ++i) totals.Counters[i] += values[i];
}

void PrintDone(TreeWalk& walk) {
  while (!walk.Listed.empty()) {
    const long id = walk.Listed.front();
    TreeNode& node = walk.Nodes[id];
    if (!node.Done) return;
    PrintNode(walk, node);
    walk.Nodes.erase(id);
    walk.Listed.pop_front();
  }
}

// Starts what may start, children before parents: a directory without a catalog is done at once.
void StartReady(TreeWalk& walk) {
  for (long id : walk.Listed) {
    TreeNode& node = walk.Nodes[id];
    if (node.Started || node.Done || node.Waiting > 0) continue;
    if (!node.Runs) {
      node.Started = node.Done = true;
      Finish(walk, id);
      continue;
    }
    if (DosStopSignal() != 0 || DosRunningWorkers() >= walk.Jobs) continue;
    Start(walk, id);
    if (node.Done) Finish(walk, id);
  }
}

void WriteCount(std::string_view label, long value) {
  DosWriteLine(std::string(label) + std::to_string(value));
}

void WriteSummary(const TreeWalk& walk) {
  const TreeTotals& totals = walk.Totals;
  WriteCount(MsgTreeUpdated, totals.Unchanged + totals.Changed);
  WriteCount(MsgTreeUnchanged, totals.Unchanged);
  WriteCount(MsgTreeChanged, totals.Changed);
  WriteCount(MsgTreeStopped, totals.Stopped);
  for (int i = 0; i < CounterCount; ++i) {
    if (totals.Counters[i] > 0) WriteCount(CounterLabels()[i], totals.Counters[i]);
  }
}

}  // namespace

void RunTree(int argc, char** argv) {
  TreeWalk walk;
  if (DosWordCount() == 0) RunUpdate();
  if (!WritesCatalogs()) DosEndQuietlyOnClosedOutput();
  const std::string operand(DosWord(0));
  // An operand that is no directory the walk can list (one that is not there, a DOS path) is worked
  // on as kovra DIR alone works on it, with its output and its status.
  {
    std::vector<WalkEntry> entries;
    std::string reason;
    if (!DosListForWalk(operand, &entries, &reason)) RunUpdate();
  }
  walk.Arguments.assign(argv, argv + argc);
  walk.Arguments.push_back(nullptr);
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == DosWord(0).data()) walk.OperandIndex = i;
  }
  walk.Jobs = Options.Tree.Jobs > 0 ? Options.Tree.Jobs : DosProcessorCount();
  // How far the walk may list ahead of the work: enough to keep every worker busy, no more.
  const std::size_t window = static_cast<std::size_t>(walk.Jobs) * 8 + 256;
  if (Options.Tree.OneFileSystem) DosWalkDevice(operand, &walk.RootDevice);
  walk.Progress = !Options.Tree.NoProgress && DosErrorIsTerminal();
  walk.Started = DosMonotonicSeconds();
  DosWriteLine(MsgBanner);
  DosForwardStopsToWorkers();
  DosSetWorkerBody(RunOneDirectory, &walk);
  if (Options.Tree.Create && WritesCatalogs()) CreateCatalogs(walk, operand);
  Enter(walk, -1, operand);
  for (;;) {
    while (!walk.Stack.empty() && walk.Listed.size() < window && DosStopSignal() == 0) StepWalk(walk);
    StartReady(walk);
    PrintDone(walk);
    if (DosRunningWorkers() == 0) {
      if (DosStopSignal() != 0 || (walk.Stack.empty() && walk.Listed.empty())) break;
      continue;
    }
    DosWorkerEnd end;
    if (!DosWaitWorker(&end)) continue;
    const long id = end.Id;
    TreeNode& node = walk.Nodes[id];
    node.End = std::move(end);
    node.Done = true;
    Finish(walk, id);
    ShowProgress(walk, node.Path);
  }
  ClearProgress(walk);
  DosEndWorkers();
  if (DosStopSignal() != 0) DosEndBySignal(DosStopSignal());
  WriteSummary(walk);
  const TreeTotals& totals = walk.Totals;
  if (totals.Stopped > 0) {
    const std::string more =
        totals.Stopped > 1 ? DosFormat(DosText(", and %s more"), {std::to_string(totals.Stopped - 1)}) : "";
    DosWriteErrorLine({"kovra: ", DosFormat(DosText("%s: stopped with status %s%s"),
                                            {totals.FirstStop, std::to_string(totals.FirstStatus), more})});
    DosExit(TreeStoppedStatus);
  }
  DosExit(totals.Changed > 0 ? 1 : 0);
}

}  // namespace kovra
