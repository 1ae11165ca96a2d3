// kovra's own words on standard error in the user's language: the English texts of the program
// looked up in its message catalog ("kovra", Russian shipped), chosen as for any GNU program by
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG. Standard output (the report, the listings) never goes
// through here: its text is the program's own in every locale.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kovra {

// Marks an English text for the message catalog where it is defined, as a constant that DosText
// looks up where it is used; the text as it is.
constexpr const char* DosTextMark(const char* english) { return english; }

// Reads the user's choice of language for messages (the messages category of the locale alone: the
// character set of standard output follows the environment by its own rule, and the system's
// reasons stay in the C locale) and opens the catalog, from TEXTDOMAINDIR where that is set and
// not empty, else from where the catalogs were installed. Asked once per process; memory that runs
// out on the way leaves the messages in English.
void DosSetUpMessages();

// The user's words for english, a text of kovra's own as the source writes it (a literal, or a
// constant made with DosTextMark): its translation, in UTF-8, where the catalog holds one, else
// english itself. Valid for the whole process. Takes no memory once the catalog is open.
const char* DosText(const char* english);

// True where the messages come from a catalog (not English) and standard output, and with it
// standard error, goes out as code page 866: the lines written to standard error are then turned
// from UTF-8 into code page 866 as a whole (CodePageInPlace).
bool DosTextInCp866();

// Turns the UTF-8 text in bytes[0, size) into code page 866 in place, "?" for what code page 866
// lacks and for bytes that are no UTF-8; returns the new size. No allocation.
std::size_t CodePageInPlace(char* bytes, std::size_t size);

// format with each "%s" replaced by the next of args, each "%N$s" by the Nth (from 1), and "%%"
// by "%": the form that message catalogs keep for a sentence with words put into it. A directive
// naming no argument stays as written.
std::string DosFormat(const char* format, std::initializer_list<std::string_view> args);

// Calls put with the pieces of format filled in from args, as DosFormat does, without allocating.
template <class Put>
void DosFormatInto(const char* format, std::initializer_list<std::string_view> args, Put&& put);

namespace text_detail {
// The argument a directive at format[at] (after its "%") names, and how many bytes it takes; a
// length of 0 where no directive of the form stands there.
std::size_t Directive(const char* format, std::size_t args, std::size_t* index, std::size_t* next_index);
}  // namespace text_detail

template <class Put>
void DosFormatInto(const char* format, std::initializer_list<std::string_view> args, Put&& put) {
  std::size_t next = 0;
  std::size_t from = 0;
  std::size_t at = 0;
  while (format[at] != '\0') {
    if (format[at] != '%') {
      ++at;
      continue;
    }
    put(std::string_view(format + from, at - from));
    if (format[at + 1] == '%') {
      put("%");
      at += 2;
      from = at;
      continue;
    }
    std::size_t index = 0;
    const std::size_t length = text_detail::Directive(format + at + 1, args.size(), &index, &next);
    if (length == 0) {
      from = at;
      ++at;
      continue;
    }
    put(args.begin()[index]);
    at += 1 + length;
    from = at;
  }
  put(std::string_view(format + from, at - from));
}

}  // namespace kovra
