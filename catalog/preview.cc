#include "catalog/preview.h"

#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/dos_files.h"
#include "platform/dos_process.h"
#include "platform/stop_cause.h"

namespace kovra {

namespace {

// A catalog line may hold any byte; one that steers a terminal is not sent to it.
void ShowLine(char sign, std::string_view cp866) {
  std::string line(1, sign);
  line += WithoutControlBytes(cp866);
  DosWriteLine(line);
}

void ShowPlace(const std::string& shown_path, std::uint64_t line) {
  // Appended rather than summed: GCC 12 at -O3 takes a literal plus a temporary string for an
  // overlapping copy.
  std::string place = ":";
  place += std::to_string(line);
  DosWriteLineWithHostText("", shown_path, place);
}

}  // namespace

void ShowChangedLines(std::string_view catalog_name, const std::vector<ChangedLine>& lines) {
  if (lines.empty()) return;
  const std::string shown = ShownPath(DosReportPath(catalog_name));
  for (const ChangedLine& changed : lines) {
    ShowPlace(shown, changed.Number);
    ShowLine('-', changed.Before);
    ShowLine('+', changed.After);
  }
}

void ShowAppendedLines(std::string_view catalog_name, std::uint64_t first_line, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  ShowPlace(ShownPath(DosReportPath(catalog_name)), first_line);
  for (const std::string& line : lines) ShowLine('+', line);
}

void ShowDroppedText(std::string_view catalog_name, std::uint64_t mark_line, std::string_view behind) {
  while (!behind.empty() && (behind.back() == '\x1A' || behind.back() == '\0')) behind.remove_suffix(1);
  if (behind.empty()) return;
  ShowPlace(ShownPath(DosReportPath(catalog_name)), mark_line);
  // Split where an editor would: at CR LF, CR or LF.
  while (!behind.empty()) {
    const std::size_t end = behind.find_first_of("\r\n");
    ShowLine('-', behind.substr(0, end));
    if (end == std::string_view::npos) break;
    const std::size_t next = behind.substr(end, 2) == "\r\n" ? end + 2 : end + 1;
    behind.remove_prefix(next);
  }
}

}  // namespace kovra
