#include "sweep/sweep_fixture.h"

#include <string_view>

#include "run/run_fixture.h"
#include "support/scratch.h"

namespace kovra::test {

namespace {

// A catalog line: the description padded to 63 columns, the bars around the marker, the name
// directly after the second bar, then the tail.
std::string Entry(std::string_view desc, std::string_view mark, std::string_view name, std::string_view tail = "") {
  std::string line = Cp866(desc);
  line.resize(63, ' ');
  return line + "\xB3" + std::string(mark) + "\xB3" + std::string(name) + Cp866(tail) + CRLF;
}

std::string Text(std::string_view utf8) { return Cp866(utf8) + CRLF; }

}  // namespace

void WriteSweepFixture(const std::string& dir) {
  auto at = [&](std::string_view name) { return dir + "/" + std::string(name); };

  // Free text of more than one 64 KiB buffer (the size the top catalog gets), so that the top
  // catalog is read and its copies written in several calls, and a stop can fall between them.
  std::string remarks;
  for (int i = 0; i < 1280; ++i) remarks += Text("Примечание к каталогу, строка свободного текста номер " + std::to_string(i));

  // A coloured description whose TAB the rewrite expands: 16 characters, a TAB to column 24, blanks
  // to column 63.
  std::string coloured = "\x02\x1F" + Cp866("Цветное описание") + "\x02\x80" + "\t" + std::string(39, ' ') +
                         "\xB3    \xB3" + "DATA.BIN" + CRLF;
  WriteFileBytes(at("DELKAR.DIR"),
                 Text("Каталог для проверки сбоев") + remarks + Entry("Подкаталог с каталогом", "    ", "sub\\") +
                     Entry("Вложенный каталог", " >> ", "a.dir") + Entry("Каталог без перемен", "    ", "c.dir") +
                     Entry("Нашёлся", " -- ", "README.TXT", " примечание") + Entry("Пропал", "    ", "gone.txt") +
                     Entry("Путь к файлу", "    ", "sub\\file.txt") +
                     Entry("Путь пропал", " ?? ", ".\\nothere.txt") + coloured + Text("") +
                     Entry("Сам себя", "    ", "delkar.dir"));
  WriteFileBytes(at("A.DIR"), Text("Каталог A") + Entry("Вложенный B", "    ", "B.DIR") +
                                  Entry("Назад наверх", "    ", "delkar.dir") +
                                  Entry("Уже назван", " ?? ", "readme.txt"));
  // An end-of-file mark with padding behind it past the last 128 bytes: read on to the end before the
  // rewrite drops it.
  WriteFileBytes(at("B.DIR"), Entry("Петля", "    ", "a.dir") + Entry("Данные", " ?? ", "data.bin") + "\x1A" +
                                  std::string(300, '\0'));
  // Nothing to rebuild: its copy is made and thrown away.
  WriteFileBytes(at("C.DIR"), Text("Только текст") + Text("") + Text("без строк каталога"));
  WriteFileBytes(at("NOTES.DIR"), Entry("Заметка", "    ", "NEW.TXT") + Entry("Вверх", " ?? ", "a.dir"));
  // A user's file under the name that copies once had: a file like any other, never touched.
  WriteFileBytes(at("NOTES.TMP"), Entry("Заметка", "    ", "new.txt").substr(0, 40));
  // The user's own file under the name of A.DIR's temporary copy, in lower case.
  WriteFileBytes(at("a.tmp"), Cp866("личный файл, не копия") + CRLF);
  WriteFileBytes(at("README.TXT"), "readme\r\n");
  WriteFileBytes(at("DATA.BIN"), std::string("\x00\x1A\x02\xFF\r\n", 6));
  WriteFileBytes(at("NEW.TXT"), "named by NOTES.DIR\r\n");
  WriteFileBytes(at("FRESH.TXT"), "named by no catalog\r\n");
  WriteFileBytes(at("SUB/DELKAR.DIR"), Entry("Файл подкаталога", "    ", "file.txt"));
  WriteFileBytes(at("SUB/FILE.TXT"), "in sub\r\n");
  WriteFileBytes(at("NEWDIR/ZEL.DIR"), "");
  // Entries that no catalog names, for a section: written with the top catalog's text in front of
  // it into a copy of more than one buffer, so that a stop between its writes would leave half of
  // it, were it written into the catalog itself. The name is built by append: a literal + a
  // temporary string trips a false -Wrestrict of GCC 12 at -O3.
  for (int i = 1; i <= 60; ++i) WriteFileBytes(at(std::string("N").append(std::to_string(100 + i)) + ".TXT"), "");
}

}  // namespace kovra::test
