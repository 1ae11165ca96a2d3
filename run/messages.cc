// Compiled with -fexec-charset=CP866: every literal below becomes its code page 866 bytes, so this
// file holds these texts and nothing else.
#include "run/messages.h"

namespace kovra {

const std::string_view MsgBanner = "KOVRA версия 17.8м";
const std::string_view MsgNoArgument = "Аргумент не указан";
const std::string_view MsgExtraArguments = "Лишние аргументы отброшены";
const std::string_view MsgNotADirectory = "Аргумент - не подкаталог";
// Ends in a blank because the quoted directory follows directly.
const std::string_view MsgUpdating = "Обновляю подкаталог ";
// Completed by the number of entries stored so far, a blank and MsgFiles.
const std::string_view MsgNoMemory = "Не хватает памяти - считано ";
const std::string_view MsgFiles = "файлов";
const std::string_view MsgMoreThan = "Более ";
// The leading blank is needed: the entry limit is appended before it without one.
const std::string_view MsgTooManyFiles = " файлов в подкаталоге";
const std::string_view MsgNoChanges = "Серьезных изменений нет";
// Each label ends in a blank, as its count is appended directly.
const std::string_view LabelLinksUp = "Ссылок наверх - ";
const std::string_view LabelMissing = "Пропавших файлов - ";
const std::string_view LabelFound = "Найденных файлов - ";
const std::string_view LabelNewDirs = "Новых каталогов DOS - ";
const std::string_view LabelNewCatalogs = "Новых каталогов ZEL - ";
const std::string_view LabelNewFiles = "Новых файлов - ";

// Two characters each, so that the date stamp fills its 15: 2+1+3+1+4+2+2.
const std::string_view WeekdayNames[7] = {"вс", "пн", "вт", "ср", "чт", "пт", "сб"};
// DateStampOf writes three blanks for a month outside 1 to 12, so it never reads entry 0.
const std::string_view MonthNames[13] = {"",    "Янв", "Фев", "Мар", "Апр", "Мая", "Июн",
                                         "Июл", "Авг", "Сен", "Окт", "Ноя", "Дек"};

}  // namespace kovra
