#include "catalog/shape_refusal.h"

#include <cstdint>
#include <string>

#include "catalog/catalog_state.h"
#include "platform/dos_text.h"
#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "platform/stop_cause.h"
#include "text/shell_words.h"

namespace kovra {

namespace {

[[noreturn]] void Refuse(std::string_view catalog_name, std::uint64_t line, std::string_view what) {
  WriteCauseLine(DosReportPath(catalog_name), DosFormat(DosText("line %s: %s"), {std::to_string(line), what}));
  StopOnFileError(DosInvalidData);
}

}  // namespace

// An LF behind an odd run of 0x02 bytes at a line's end is the attribute of a colour code (0x0A, light
// green), not a line end: a CR put before it would become the attribute, and the LF a character.
// unix2dos knows nothing of that. A line that ends in a CR keeps it alone: of CR CR LF, the first CR
// ends a line of its own. The C locale lets the sed take the bytes of code page 866 text.
std::string LfConversionCommand(std::string_view catalog_name) {
  return "LC_ALL=C sed -i '/\\r$/b;/\\(^\\|[^\\x02]\\)\\(\\x02\\x02\\)*\\x02$/b;s/$/\\r/' " +
         ShellQuoted(ShownPath(DosReportPath(catalog_name)));
}

void RefuseUnwritableShape(TextFile& source, std::string_view catalog_name) {
  if (!Catalog.DosRules) {
    std::uint64_t line = 0;
    if (LooksLikeLinuxText(source.Shape, &line))
      Refuse(catalog_name, line,
             DosFormat(DosText("LF line ends without CR: the DOS program reads each LF as a character and runs "
                               "the lines together, and a write would keep them so; convert the file first with: "
                               "%s; or give --dos-rules to write it as the DOS program reads it"),
                       {LfConversionCommand(catalog_name)}));
    ReadBehindDataEnd(source);
    if (LooksJoined(source.Shape, source.Version.Size)) {
      const std::string at = std::to_string(source.Shape.MarkAt);
      const std::string file = ShellQuoted(ShownPath(DosReportPath(catalog_name)));
      Refuse(catalog_name, MarkLine(source.Shape),
             DosFormat(DosText("text behind an end-of-file mark (0x1A) at byte %1$s: it may be another catalog, or "
                               "sections that runs of the DOS program appended again and again, unseen behind the "
                               "mark, and a write would drop it; to drop it, cut the file there (truncate -s %1$s "
                               "%2$s); to keep it, remove the mark; or give --dos-rules to drop it as the DOS program "
                               "does"),
                       {at, file}));
    }
  }
}

}  // namespace kovra
