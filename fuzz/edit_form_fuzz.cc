// Fuzzes the edit form: any bytes are a catalog, so whatever the input, its edit form must be UTF-8
// text that reads back as exactly those bytes. Read as an edit form itself, the input must either be
// refused with a place inside it, or give bytes whose edit form reads back as them again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/edit_form.h"

namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "edit form broke its rule: %s\n", what);
  std::abort();
}

bool ValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::string form = kovra::EditFormOf(bytes);
  Require(ValidUtf8(form), "the edit form is UTF-8");
  Require(form.empty() || form.back() == '\n', "the edit form ends in a line end");
  for (char c : form) {
    const unsigned char u = static_cast<unsigned char>(c);
    Require(u >= 0x20 || c == '\n' || c == '\t', "the edit form holds no control byte but TAB and LF");
  }
  // --export makes it a buffer at a time: pieces cut anywhere give the form of the whole.
  kovra::EditFormWriter writer;
  std::string pieces;
  for (std::size_t at = 0, step = 1; at < size; at += step, step = step * 3 % 17 + 1)
    kovra::FeedEditForm(writer, bytes.substr(at, step), &pieces);
  kovra::EndEditForm(writer, &pieces);
  Require(pieces == form, "the edit form made in pieces is that of the whole");
  std::string back;
  kovra::EditFormFault fault;
  Require(kovra::CatalogOfEditForm(form, &back, &fault), "the edit form reads back");
  Require(back == bytes, "the edit form reads back as the very bytes");

  std::string read;
  if (kovra::CatalogOfEditForm(bytes, &read, &fault)) {
    std::string again;
    Require(kovra::CatalogOfEditForm(kovra::EditFormOf(read), &again, &fault), "a form read once reads again");
    Require(again == read, "a form read once reads again as the same bytes");
  } else {
    Require(fault.Line >= 1 && fault.Column >= 1 && !fault.What.empty(), "a refusal says where and what");
  }
  return 0;
}
