/*
 * Judges what a faulted, killed or repeated run left behind by comparing its tree, output and exit
 * status with a SweepReference. The Check functions return their findings as text, and an empty
 * list means that what they check held. Catalogs are measured in stages, from old bytes to new
 * ones, while the other files must stay byte for byte as they were. Where a run may rightly end
 * with other catalog bytes than the clean run's, CheckNormalOutcome falls back on comparing the
 * shape of the lines.
 */
#include "sweep/promise_check.h"

#include "platform/dos_names.h"
#include "platform/stop_cause.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/temp_copies.h"
#include "run/run_fixture.h"
#include "sweep/sweep_fixture.h"

namespace kovra::test {

namespace {

// Indexed by the numeric value of DosCall, so the order must follow the enum. The assertion below
// notices a different count, not a swapped pair.
constexpr const char* CallNames[] = {"Open",   "Create", "Read",    "Write",  "Flush",    "Close", "Delete",
                                     "Rename", "GetAttr", "Search", "Seek", "ChangeDir"};
static_assert(std::size(CallNames) == static_cast<std::size_t>(DosCall::Count));

bool IsCatalog(const std::string& path) {
  return std::find(SweepCatalogs.begin(), SweepCatalogs.end(), path) != SweepCatalogs.end();
}

// Lines with their CR LF; a last line without one is a line too.
std::vector<std::string> SplitLines(const std::string& bytes) {
  // "a\r\nb" gives "a\r\n" and "b", and empty input gives no lines at all, so callers must check
  // the size before they take an element.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    end = end == std::string::npos ? bytes.size() : end + 2;
    lines.push_back(bytes.substr(start, end - start));
    start = end;
  }
  return lines;
}

// The bytes the catalog should hold at the given stage: 0 old, 1 new (for the top catalog: updated,
// no section yet), 2 the top catalog with its section.
const std::string* StageBytes(const SweepReference& ref, const std::string& catalog, int stage) {
  // The pointer leads into ref, which must outlive it. For a catalog other than the top one,
  // stages 1 and 2 are the same bytes.
  if (stage == 0) return &ref.Before.at(catalog);
  if (catalog == SweepTop && stage == 1) return &ref.TopUpdated;
  return &ref.Clean.at(catalog);
}

// Where a catalog that is gone still has its content: the temporary copies holding old or new bytes.
std::string ContentOnlyUnder(const SweepReference& ref, const std::string& catalog, const Tree& after) {
  std::string names;
  for (const auto& [path, bytes] : after) {
    if (!IsTempName(path)) continue;
    // The break names a copy once even when its bytes fit several stages, as they do where stages
    // 1 and 2 are the same.
    for (int stage = 0; stage <= 2; ++stage) {
      if (bytes == *StageBytes(ref, catalog, stage)) {
        names += " " + path;
        break;
      }
    }
  }
  return names.empty() ? "" : ", its content only under" + names;
}

// The stage a catalog is at, or -1 (with a finding) when it is gone or holds other bytes.
int StageOf(const SweepReference& ref, const std::string& catalog, const Tree& after,
            std::vector<std::string>& findings) {
  auto found = after.find(catalog);
  if (found == after.end()) {
    findings.push_back(catalog + " is gone" + ContentOnlyUnder(ref, catalog, after));
    return -1;
  }
  // The highest stage is tried first, so a catalog that the clean run leaves as it was, with equal
  // old and new bytes, counts as finished. Trying stage 0 first would report it as lagging behind
  // the catalogs after it.
  for (int stage = catalog == SweepTop ? 2 : 1; stage >= 0; --stage) {
    if (found->second == *StageBytes(ref, catalog, stage)) return stage;
  }
  findings.push_back(catalog + " holds neither its old nor its new bytes (" + std::to_string(found->second.size()) +
                     " bytes)");
  return -1;
}

bool IsReportLine(const std::string& line) {
  for (std::string_view label : {"Ссылок наверх - ", "Пропавших файлов - ", "Найденных файлов - ",
                                 "Новых каталогов DOS - ", "Новых каталогов ZEL - ", "Новых файлов - "}) {
    // Output is in code page 866 and the labels here are UTF-8, so a label is converted before it
    // is compared. The number behind the label is not checked.
    if (line.rfind(Cp866(label), 0) == 0) return true;
  }
  return false;
}

// A line of a new-entry section: the dated header, or blanks, bar, marker, bar and a name.
bool IsSectionLine(const std::string& line) {
  // An entry has 63 blanks, a bar, 4 marker bytes and a bar, 69 bytes in all; CR LF makes it 71.
  // An entry must therefore be longer than 71 to have a name, which starts at index 69, while the
  // header is exactly 71.
  if (line.size() < 71 || line.compare(line.size() - 2, 2, CRLF) != 0) return false;
  if (line.rfind(std::string(43, '\xC4'), 0) == 0) return line.size() == 71;
  return line.compare(0, 63, std::string(63, ' ')) == 0 && line[63] == '\xB3' && line[68] == '\xB3' &&
         line.size() > 71 && line[69] != ' ';
}

// A catalog that a run ending normally may have rebuilt differently (another marker, another case of
// a name): as many lines as its clean rewrite, each as long, then at most a section.
void CheckWhole(const std::string& catalog, const std::string& reference, const std::string& bytes,
                std::vector<std::string>& findings) {
  std::vector<std::string> want = SplitLines(reference);
  std::vector<std::string> got = SplitLines(bytes);
  // Returning here also keeps the next loop, which runs over the reference's lines, from reading
  // past the end of got.
  if (got.size() < want.size()) {
    findings.push_back(catalog + " lost lines: " + std::to_string(got.size()) + " of " + std::to_string(want.size()));
    return;
  }
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (got[i].size() != want[i].size()) {
      findings.push_back(catalog + " line " + std::to_string(i + 1) + " is " + std::to_string(got[i].size()) +
                         " bytes, not " + std::to_string(want[i].size()));
    }
  }
  for (std::size_t i = want.size(); i < got.size(); ++i) {
    if (!IsSectionLine(got[i])) findings.push_back(catalog + " line " + std::to_string(i + 1) + " is no section line");
  }
}

std::string Printable(const std::string& bytes) {
  std::string out;
  // The bytes are taken as unsigned so that those from 0x80 up give a valid index into the hex
  // digits: 0xB3 is printed as \xB3, from digits 11 and 3.
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      const char* hex = "0123456789ABCDEF";
      out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string CallName(DosCall call) { return CallNames[static_cast<int>(call)]; }

std::string Describe(const SweepPoint& point) {
  // The third write gives "kill at Write #3" for a kill, and "Write #3 (errno 28, on)" for a fault
  // with errno 28 that goes on failing.
  std::string text = std::string(point.Kill ? "kill at " : "") + CallName(point.Call) + " #" +
                     std::to_string(point.Nth);
  if (!point.Kill) text += " (errno " + std::to_string(point.HostErrno) + (point.Persistent ? ", on" : "") + ")";
  return text;
}

bool IsTempName(const std::string& path) { return IsCopyHostName(path); }

std::vector<std::string> CheckCatalogStages(const SweepReference& ref, const Tree& after) {
  std::vector<std::string> findings;
  std::map<std::string, int> stages;
  for (const std::string& catalog : SweepCatalogs) stages[catalog] = StageOf(ref, catalog, after, findings);
  // Finished updates are a prefix of the clean run's order: nothing is new before what comes first.
  const Milestone* missed = nullptr;
  for (const Milestone& m : SweepMilestones) {
    bool reached = stages[m.Catalog] >= m.Stage;
    // A catalog at stage -1 already has a finding from StageOf, so it is not held against the
    // later ones as well. The first missed milestone is kept, and each later one that was reached
    // is reported against it.
    if (!reached && stages[m.Catalog] >= 0 && missed == nullptr) missed = &m;
    if (reached && missed != nullptr) {
      findings.push_back(m.Catalog + " reached stage " + std::to_string(m.Stage) + " although " + missed->Catalog +
                         ", finished before it, is not at stage " + std::to_string(missed->Stage));
    }
  }
  return findings;
}

std::vector<std::string> CheckUserFiles(const SweepReference& ref, const Tree& after, bool temps_allowed,
                                        bool zel_allowed) {
  std::vector<std::string> findings;
  // Directories are in the snapshot too, with a fixed value, so a lost directory is found here
  // like a lost file, and so is a directory turned into a file.
  for (const auto& [path, bytes] : ref.Before) {
    if (IsCatalog(path)) continue;
    auto found = after.find(path);
    if (found == after.end()) {
      findings.push_back("user file " + path + " is gone");
    } else if (found->second != bytes) {
      findings.push_back("user file " + path + " changed");
    }
  }
  for (const auto& [path, bytes] : after) {
    // This test comes before the allowances: a path that was there before the run was judged in
    // the loop above, whatever its name looks like.
    if (ref.Before.count(path)) continue;
    if (temps_allowed && IsTempName(path)) continue;
    if (zel_allowed && path == "ZEL.DIR") continue;
    findings.push_back("unexpected file " + path);
  }
  return findings;
}

bool EndedNormally(const ChildResult& result) {
  // A stop exits with its error number, as CheckStopReport demands, and such a number can itself
  // lie between 0 and 3. The text in stdout is what tells the two endings apart.
  return result.Stdout.find("Runtime error ") == std::string::npos && result.Status >= 0 && result.Status <= 3;
}

std::vector<std::string> CheckStopReport(const SweepReference& ref, const SweepPoint& point,
                                         const ChildResult& result) {
  std::vector<std::string> findings;
  // The same number is expected twice, in the last line of stdout and as the exit status: an error
  // of 101 must give "Runtime error 101" and status 101.
  const DosError want = DosErrorFromErrno(point.HostErrno, point.Call);
  const std::string stop_line = "Runtime error " + std::to_string(want) + CRLF;
  std::vector<std::string> got = SplitLines(result.Stdout);
  std::vector<std::string> clean = SplitLines(ref.CleanStdout);
  std::size_t stops = std::count_if(got.begin(), got.end(),
                                    [](const std::string& line) { return line.rfind("Runtime error ", 0) == 0; });
  // At least one clean line must come before the stop line. The size tests come first because they
  // keep the subtraction from wrapping and std::equal from reading past the clean lines: with 8
  // clean lines, got may have 2 to 9.
  bool prefix = got.size() >= 2 && got.size() - 1 <= clean.size() && std::equal(got.begin(), got.end() - 1, clean.begin());
  // Empty output has no stop line, so the first test settles the condition before back() is called
  // on an empty list.
  if (stops != 1 || got.back() != stop_line || !prefix)
    findings.push_back("stdout is \"" + Printable(result.Stdout) + "\", want clean lines then " + Printable(stop_line));
  if (result.Status != want)
    findings.push_back("exit status " + std::to_string(result.Status) + ", want " + std::to_string(want));
  return findings;
}

std::vector<std::string> CheckStopCause(const std::string& work, const SweepPoint& point, const ChildResult& result) {
  // The file as the user reaches it: the argument as given, then a name inside it, never a copy's;
  // then the service that failed, then the system's words.
  const std::string prefix = "kovra: " + work;
  const std::string suffix =
      std::string(": ") + std::string(OperationName(point.Call)) + ": " + std::strerror(point.HostErrno) + "\n";
  const std::string& line = result.Stderr;
  // For an empty stderr both sides are npos and this holds; in_work is what then rejects it.
  const bool one_line = line.find('\n') == line.size() - 1;
  // The character after the prefix must end the directory's name, or a sibling whose name merely
  // begins with the same letters would pass.
  const bool in_work = line.rfind(prefix, 0) == 0 && (line[prefix.size()] == '/' || line[prefix.size()] == ':');
  const bool reason = line.size() >= suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0;
  const bool no_copy = line.find(".kovra-") == std::string::npos;
  if (one_line && in_work && reason && no_copy) return {};
  return {"stderr is \"" + Printable(line) + "\", want \"" + Printable(prefix + "/..." + suffix) + "\""};
}

std::vector<std::string> CheckNormalOutcome(const SweepReference& ref, const SweepPoint& point,
                                            const ChildResult& result, const Tree& after) {
  std::vector<std::string> findings;
  std::vector<std::string> clean = SplitLines(ref.CleanStdout);
  std::vector<std::string> got = SplitLines(result.Stdout);
  // Status 3 is accepted for a failed ChangeDir alone, and then the whole tree, catalogs included,
  // must equal the one before the run.
  if (result.Status == 3) {
    // The directory could not be entered: a bad argument, and nothing touched.
    if (point.Call != DosCall::ChangeDir || result.Stdout != clean[0] + Lines({"Аргумент - не подкаталог"}))
      findings.push_back("exit status 3 with stdout \"" + Printable(result.Stdout) + "\"");
    if (after != ref.Before) findings.push_back("the tree changed on a bad-argument stop");
    return findings;
  }
  // The first two lines must be the clean run's own; the counts after them may differ, since a
  // fault taken as an ordinary answer can change what the run finds.
  bool report = got.size() >= 2 && got[0] == clean[0] && got[1] == clean[1];
  std::size_t counted = 0;
  for (std::size_t i = 2; report && i < got.size(); ++i) {
    if (IsReportLine(got[i])) {
      ++counted;
    } else if (!(i + 1 == got.size() && got[i] == Lines({"Серьезных изменений нет"}) && counted == 0)) {
      // The line that tells of no serious changes is accepted as the last line and with no count
      // line before it. Anything else that is not a count line spoils the report.
      report = false;
    }
  }
  // Status 1 goes with at least one count line, and a report without any must not have it. Status
  // 2 is refused here although EndedNormally accepts it.
  if (!report || (result.Status == 1) != (counted > 0) || result.Status > 1)
    findings.push_back("not a normal report: status " + std::to_string(result.Status) + ", stdout \"" +
                       Printable(result.Stdout) + "\"");
  // A failed open of DELKAR.DIR counts as its absence, and ZEL.DIR is then made the top catalog.
  std::vector<std::string> files = CheckUserFiles(ref, after, false, point.Call == DosCall::Open);
  findings.insert(findings.end(), files.begin(), files.end());
  for (const std::string& catalog : SweepCatalogs) {
    auto found = after.find(catalog);
    if (found == after.end()) {
      findings.push_back(catalog + " is gone");
    } else if (found->second != ref.Before.at(catalog)) {
      // A catalog still holding its old bytes passes without this check. The top catalog is
      // measured against its state before the section, so that its section lines fall into the
      // extra part, where their form is checked and not their content.
      CheckWhole(catalog, catalog == SweepTop ? ref.TopUpdated : ref.Clean.at(catalog), found->second, findings);
    }
  }
  return findings;
}

std::vector<std::string> CheckSecondRun(const SweepReference& ref, const Tree& left, const ChildResult& result,
                                        const Tree& after) {
  std::vector<std::string> findings;
  if (!EndedNormally(result) || result.Status > 1)
    findings.push_back("second run: status " + std::to_string(result.Status) + ", stdout \"" +
                       Printable(result.Stdout) + "\"");
  // Here the shape is not enough: whatever the first run left, the second must arrive at the clean
  // run's exact bytes, for catalogs and user files alike.
  for (const auto& [path, bytes] : ref.Clean) {
    auto found = after.find(path);
    if (found == after.end()) {
      findings.push_back("second run: " + path + " is gone");
    } else if (found->second != bytes) {
      findings.push_back("second run: " + path + " differs from the clean run's");
    }
  }
  // The copies a killed run left are removed once the next run holds the lock, and never listed.
  for (const auto& [path, bytes] : after) {
    if (ref.Clean.count(path)) continue;
    // The tree left by the first run serves just to word the finding: it tells a copy that was not
    // removed from a file that the second run made.
    findings.push_back(left.count(path) ? "second run: the leftover copy " + path + " is still there"
                                        : "second run: unexpected file " + path);
  }
  return findings;
}

}  // namespace kovra::test
