/*
 * Checks the date stamp of a section header and the fixed message texts byte for byte against code
 * page 866. Readable UTF-8 expectations pass through Cp866 before they are compared, while a few
 * tables spell the bytes out as escapes, so a mistake in the conversion cannot hide one in the
 * program's strings. Nothing here touches the disk or needs a run.
 */
#include <string>
#include <string_view>

#include "run/messages.h"
#include "run/new_entries.h"
#include "run/run_fixture.h"
#include "text/short_string.h"

namespace kovra::test {
namespace {

TEST(DateStamp, FifteenCharactersOfDayMonthYearWeekday) {
  struct Case {
    // Year, month, day, weekday, where weekday 0 is Sunday ("вс").
    DosDate date;
    std::string_view want;
  } const cases[] = {
      {{1995, 5, 5, 5}, " 5 Мая 1995, пт"},
      {{1998, 5, 10, 0}, "10 Мая 1998, вс"},
      {{2024, 12, 31, 2}, "31 Дек 2024, вт"},
      {{1980, 1, 1, 2}, " 1 Янв 1980, вт"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.want));
    ShortString<15> stamp = DateStampOf(c.date);
    // Five Cyrillic letters make each expected text 20 bytes in UTF-8, but 15 once converted.
    EXPECT_EQ(15, stamp.Len);
    EXPECT_EQ(Cp866(c.want), std::string(View(stamp)));
  }
}

TEST(DateStamp, NamesAreTheirCodePage866Bytes) {
  const std::string_view weekdays[7] = {"\xA2\xE1", "\xAF\xAD", "\xA2\xE2", "\xE1\xE0",
                                        "\xE7\xE2", "\xAF\xE2", "\xE1\xA1"};
  // Slot 0 is a filler, so that month numbers 1 to 12 index the table directly.
  const std::string_view months[13] = {"",
                                       "\x9F\xAD\xA2", "\x94\xA5\xA2", "\x8C\xA0\xE0", "\x80\xAF\xE0",
                                       "\x8C\xA0\xEF", "\x88\xEE\xAD", "\x88\xEE\xAB", "\x80\xA2\xA3",
                                       "\x91\xA5\xAD", "\x8E\xAA\xE2", "\x8D\xAE\xEF", "\x84\xA5\xAA"};
  for (int day = 0; day < 7; ++day) {
    EXPECT_EQ(weekdays[day], WeekdayNames[day]) << day;
    // The date stays the same while the weekday varies: the stamp must take the weekday as given,
    // not work it out. It starts at offset 13, after "dd Mmm yyyy, ".
    EXPECT_EQ(weekdays[day], View(DateStampOf({2000, 1, 1, day})).substr(13)) << day;
  }
  for (int month = 1; month <= 12; ++month) {
    EXPECT_EQ(months[month], MonthNames[month]) << month;
    EXPECT_EQ(months[month], View(DateStampOf({2000, month, 1, 0})).substr(3, 3)) << month;
  }
}

TEST(Messages, AreTheirCodePage866Bytes) {
  // Two checked byte by byte, which also vouches for the conversion of the readable texts below.
  EXPECT_EQ("KOVRA \xA2\xA5\xE0\xE1\xA8\xEF 17.8\xAC", MsgBanner);
  EXPECT_EQ("\x91\xA5\xE0\xEC\xA5\xA7\xAD\xEB\xE5 \xA8\xA7\xAC\xA5\xAD\xA5\xAD\xA8\xA9 \xAD\xA5\xE2",
            MsgNoChanges);
  struct Case {
    // Blanks at either end belong to the message and are compared too.
    std::string_view message, want;
  } const cases[] = {
      {MsgNoArgument, "Аргумент не указан"},
      {MsgExtraArguments, "Лишние аргументы отброшены"},
      {MsgNotADirectory, "Аргумент - не подкаталог"},
      {MsgUpdating, "Обновляю подкаталог "},
      {MsgNoMemory, "Не хватает памяти - считано "},
      {MsgFiles, "файлов"},
      {MsgMoreThan, "Более "},
      {MsgTooManyFiles, " файлов в подкаталоге"},
      {LabelLinksUp, "Ссылок наверх - "},
      {LabelMissing, "Пропавших файлов - "},
      {LabelFound, "Найденных файлов - "},
      {LabelNewDirs, "Новых каталогов DOS - "},
      {LabelNewCatalogs, "Новых каталогов ZEL - "},
      {LabelNewFiles, "Новых файлов - "},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp866(c.want), c.message) << c.want;
}

}  // namespace
}  // namespace kovra::test
