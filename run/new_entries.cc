#include "run/new_entries.h"

#include <string_view>

#include "catalog/new_entry_section.h"
#include "run/decimal.h"
#include "run/messages.h"
#include "run/run_state.h"

namespace kovra {

namespace {

// value in decimal, right-aligned in width characters with blanks in front; of a longer number only
// the last width digits, so that the stamp keeps its 15 characters whatever the clock says.
void AppendRightAligned(ShortString<15>& out, int value, int width) {
  ShortString<11> decimal = Decimal(value);
  std::string_view digits = View(decimal);
  if (static_cast<int>(digits.size()) > width) digits.remove_prefix(digits.size() - width);
  for (int pad = width - static_cast<int>(digits.size()); pad > 0; --pad) Append(out, ' ');
  Append(out, digits);
}

}  // namespace

ShortString<15> DateStampOf(const DosDate& date) {
  ShortString<15> stamp;
  AppendRightAligned(stamp, date.Day, 2);
  Append(stamp, ' ');
  Append(stamp, date.Month >= 1 && date.Month <= 12 ? MonthNames[date.Month] : "   ");
  Append(stamp, ' ');
  AppendRightAligned(stamp, date.Year, 4);
  Append(stamp, ", ");
  Append(stamp, date.Weekday >= 0 && date.Weekday <= 6 ? WeekdayNames[date.Weekday] : "  ");
  return stamp;
}

ShortString<15> DateStamp() { return DateStampOf(DosGetDate()); }

void AppendNewEntries() { AppendNewEntrySection(View(Run.TopCatalog), Run.NewTopCatalog, View(DateStamp())); }

}  // namespace kovra
