// Every text the run writes, as code page 866 bytes: the lines of the console, and the day and
// month names of the new-entry section's date stamp.
#pragma once

#include <string_view>

namespace kovra {

extern const std::string_view MsgBanner;          // "KOVRA версия 17.8м"
extern const std::string_view MsgNoArgument;      // "Аргумент не указан"
extern const std::string_view MsgExtraArguments;  // "Лишние аргументы отброшены"
extern const std::string_view MsgNotADirectory;   // "Аргумент - не подкаталог"
extern const std::string_view MsgUpdating;        // "Обновляю подкаталог "
extern const std::string_view MsgNoMemory;        // "Не хватает памяти - считано "
extern const std::string_view MsgFiles;           // "файлов"
extern const std::string_view MsgMoreThan;        // "Более "
extern const std::string_view MsgTooManyFiles;    // " файлов в подкаталоге"
extern const std::string_view MsgNoChanges;       // "Серьезных изменений нет"
extern const std::string_view LabelLinksUp;       // "Ссылок наверх - "
extern const std::string_view LabelMissing;       // "Пропавших файлов - "
extern const std::string_view LabelFound;         // "Найденных файлов - "
extern const std::string_view LabelNewDirs;       // "Новых каталогов DOS - "
extern const std::string_view LabelNewCatalogs;   // "Новых каталогов ZEL - "
extern const std::string_view LabelNewFiles;      // "Новых файлов - "

// The walk of a tree (--recursive): the summary's labels, the line of a directory not read, and of one
// no worker could be started for.
extern const std::string_view MsgTreeUpdated;    // "Обновлено подкаталогов - "
extern const std::string_view MsgTreeUnchanged;  // "Без изменений - "
extern const std::string_view MsgTreeChanged;    // "С изменениями - "
extern const std::string_view MsgTreeStopped;    // "Остановлено - "
extern const std::string_view MsgTreeUnlisted;   // "Не удалось прочесть подкаталог"
extern const std::string_view MsgTreeNoWorker;   // "Не удалось начать обновление"

// Two-letter day names by the clock's day of the week (0 = Sunday): "вс", "пн", ... "сб".
extern const std::string_view WeekdayNames[7];
// Three-letter month names by month, 1 to 12 ("Янв" ... "Дек"); entry 0 is empty.
extern const std::string_view MonthNames[13];

}  // namespace kovra
