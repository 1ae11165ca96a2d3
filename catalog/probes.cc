#include "catalog/probes.h"

#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "text/names.h"
#include "text/short_string.h"

namespace kovra {

bool ShouldProbe(std::string_view path) {
  std::size_t colon = path.find(':');
  if (colon == std::string_view::npos || colon == 0) return true;
  if (colon > 1) return false;
  return SkipDrives.find(static_cast<char>(LocaseChar(static_cast<std::uint8_t>(path[0])))) ==
         std::string_view::npos;
}

bool PathExists(std::string_view path, std::uint16_t* attr) {
  ProbePath probed = Text<79>(path);
  std::uint8_t dos_attr = 0;
  // Only whether it is a directory matters to the probes: the read-only bit is not asked for.
  const DosError error = DosGetAttributes(View(probed), &dos_attr, AttrDirectory);
  if (error != DosOk) {
    // Too little memory or too few handles to look says nothing about the path: taken for absent,
    // it would mark a line missing, or drop its marker, that stands as it should.
    if (error == DosNoMemory || error == DosTooManyOpenFiles) StopOnFileError(error);
    *attr = 0;
    return false;
  }
  *attr = dos_attr;
  return true;
}

}  // namespace kovra
