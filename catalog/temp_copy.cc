#include "catalog/temp_copy.h"

#include "text/names.h"

namespace kovra {

namespace {

// The extension of the nth candidate name: "tmp" first, then "t01" to "t99".
ShortString<3> CandidateExtension(int n) {
  if (n == 0) return Text<3>("tmp");
  char ext[3] = {'t', static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
  return Text<3>(std::string_view(ext, 3));
}

constexpr int CandidateCount = 100;

}  // namespace

void CreateTempCopy(TextFile& target, std::string_view catalog_name, Str255* temp_name) {
  // A file that already bears a candidate name may be the user's, or the copy a killed run left with
  // the only good content: never empty it, take the next name instead.
  for (int n = 0; n < CandidateCount; ++n) {
    ShortString<3> ext = CandidateExtension(n);
    *temp_name = ForceExtension(catalog_name, View(ext));
    if (CreateNewText(target, View(*temp_name)) == DosOk) return;
  }
  StopOnFileError(DosFileExists);
}

void PutCopyInPlace(std::string_view temp_name, std::string_view catalog_name) {
  if (DosError error = DosReplace(temp_name, catalog_name)) StopOnFileError(error);
}

void DropTempCopy(TextFile& target, std::string_view temp_name) {
  DosHandle handle = target.Handle;
  target.Handle = NoHandle;
  target.Mode = TextMode::Closed;
  target.Position = 0;
  if (DosError error = DosClose(handle)) StopOnFileError(error);
  if (DosError error = DosDelete(temp_name)) StopOnFileError(error);
}

}  // namespace kovra
