#include "text/utf8_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp866.h"
#include "tests/text/text_fixture.h"

namespace kovra::test {
namespace {

const std::string CRLF = "\r\n";

std::string Cp866(std::string_view utf8) { return Cp866FromUtf8(utf8); }

bool TakenForUtf8(std::string_view bytes, std::size_t piece = SIZE_MAX) {
  Utf8Check check;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // Fed in pieces, as a file's buffers feed it.
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t n = bytes.size() - at < piece ? bytes.size() - at : piece;
    FeedUtf8Check(check, at, data + at, n);
  }
  return IsUtf8Catalog(check);
}

TEST(Utf8Check, TellsUtf8FromCodePage866AsALinuxUserWritesIt) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    std::string bytes;
    bool utf8;
  };
  const Case cases[] = {
      {"a byte-order mark before ASCII", bom + "notes\r\n", true},
      {"a byte-order mark before a CJK character", bom + "\xE4\xB8\xAD\r\n", true},
      {"a byte-order mark before invalid UTF-8", bom + Cp866("Игры") + CRLF, false},
      {"a byte-order mark that does not start the file", "a" + bom + "\r\n", false},
      {"No", "\xE2\x84\x96 5\r\n", true},
      {"euro", "10 \xE2\x82\xAC\r\n", true},
      {"rouble", "10 \xE2\x82\xBD\r\n", true},
      {"arrow", "a \xE2\x86\x92 b\r\n", true},
      {"Greek", "\xCE\xB1\xCE\xB2\xCE\xB3\r\n", true},
      {"Lodz", "\xC5\x81\xC3\xB3\x64\xC5\xBA\r\n", true},
      {"trade mark, not equal, watch, circled 1, triangle", "\xE2\x84\xA2\xE2\x89\xA0\xE2\x8C\x9A\xE2\x91\xA0\xE2\x96\xB2", true},
      {"a C1 control (U+0082, a frame character and a letter in code page 866)", "\xC2\x82", false},
      {"one character outside the blocks", "\xC3\xA9 \xE4\xB8\xAD", false},
      {"plain ASCII", "notes\r\n", false},
      {"code page 866 that is valid UTF-8 by chance", Cp866("рад тип") + CRLF, false},
      {"a sequence cut by the end of the file", "caf\xC3", false},
      // An attribute code's byte is no end of the data, and the bytes after it are read.
      {"02 1A in code page 866", "Menu \xC3\xB4\r\n\x02\x1AGames\r\n\xA8\xA3\xE0\xEB\r\n", false},
      {"02 1A in UTF-8", "Menu \xC3\xB4\r\n\x02\x1AGames \xC3\xA9\r\n", true},
      {"02 02 1A ends the data", "Menu \xC3\xB4\x02\x02\x1A\xA8\xA3", true},
      {"a 1A ends the data", "Menu \xC3\xB4\r\n\x1A\xA8\xA3\xE0\xEB", true},
      // Beyond the 255th character a 0x02 opens no code: its 0x1A ends the data.
      {"02 1A past the 255th character", std::string(256, 'x') + "\xC3\xB4\x02\x1A\xA8", true},
      {"02 1A before it", std::string(250, 'x') + "\xC3\xB4\x02\x1A\xA8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.utf8, TakenForUtf8(c.bytes));
    EXPECT_EQ(c.utf8, TakenForUtf8(c.bytes, 3));
  }
}

// The Russian words of the hunspell word list, in UTF-8.
std::vector<std::string> RussianWords() {
  std::vector<std::string> words;
  std::ifstream in("/usr/share/hunspell/ru_RU.dic");
  std::string line;
  if (!std::getline(in, line)) return words;  // the count
  while (std::getline(in, line)) {
    const std::string word = line.substr(0, line.find('/'));
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

unsigned char UpperCp866(unsigned char c) {
  if (c >= 0xA0 && c <= 0xAF) return static_cast<unsigned char>(c - 0x20);
  if (c >= 0xE0 && c <= 0xEF) return static_cast<unsigned char>(c - 0x50);
  if (c == 0xF1) return 0xF0;
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

unsigned char LowerCp866(unsigned char c) {
  if (c >= 0x80 && c <= 0x8F) return static_cast<unsigned char>(c + 0x20);
  if (c >= 0x90 && c <= 0x9F) return static_cast<unsigned char>(c + 0x50);
  if (c == 0xF0) return 0xF1;
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// The word in lower case, upper case and capitalised, in code page 866.
std::vector<std::string> CasesOf(const std::string& utf8) {
  std::string lower = Cp866FromUtf8(utf8), upper = lower, capital;
  for (char& c : lower) c = static_cast<char>(LowerCp866(static_cast<unsigned char>(c)));
  for (char& c : upper) c = static_cast<char>(UpperCp866(static_cast<unsigned char>(c)));
  capital = lower;
  capital[0] = upper[0];
  return {lower, upper, capital};
}

// Sanitized builds, several times slower, check every SampleStep-th word in UTF-8 and fewer random
// catalogs; the rate is measured on every word in every build, as a sample of the words would miss
// or overweigh the few one-letter words it turns on.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
constexpr std::size_t SampleStep = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr std::size_t SampleStep = 4;
#else
constexpr std::size_t SampleStep = 1;
#endif
#else
constexpr std::size_t SampleStep = 1;
#endif

class RussianWordList : public ::testing::Test {
 protected:
  void SetUp() override {
    static const std::vector<std::string> all = RussianWords();
    if (all.empty()) GTEST_SKIP() << "no Russian word list at /usr/share/hunspell/ru_RU.dic (apt-get install hunspell-ru)";
    words_ = &all;
  }
  const std::vector<std::string>* words_ = nullptr;
};

// Every word in each case, alone and with each box-drawing or block character of code page 866
// before it, after it and on both sides: hardly any is taken for UTF-8, and the few that are are
// one-letter words beside a frame character.
TEST_F(RussianWordList, CodePage866WordsAreHardlyEverTakenForUtf8) {
  std::uint64_t strings = 0, taken = 0, longer_taken = 0;
  std::vector<std::string> seen;
  char buffer[256];
  for (std::size_t w = 0; w < words_->size(); ++w) {
    for (const std::string& word : CasesOf((*words_)[w])) {
      ASSERT_LT(word.size() + 2, sizeof buffer);
      std::memcpy(buffer + 1, word.data(), word.size());
      const std::string_view alone(buffer + 1, word.size());
      ++strings;
      if (TakenForUtf8(alone)) ++taken, ++longer_taken, seen.emplace_back(alone);
      for (int frame = 0xB0; frame <= 0xDF; ++frame) {
        buffer[0] = buffer[word.size() + 1] = static_cast<char>(frame);
        for (const std::string_view s : {std::string_view(buffer, word.size() + 1),
                                         std::string_view(buffer + 1, word.size() + 1),
                                         std::string_view(buffer, word.size() + 2)}) {
          ++strings;
          if (TakenForUtf8(s)) {
            ++taken;
            if (word.size() > 1) ++longer_taken;
            if (seen.size() < 20) seen.emplace_back(s);
          }
        }
      }
    }
  }
  EXPECT_GT(strings, 63'000'000u);
  const double per_million = 1e6 * static_cast<double>(taken) / static_cast<double>(strings);
  std::string shown;
  for (const std::string& s : seen) shown += " [" + Utf8FromCp866(s) + "]";
  RecordProperty("TakenPerMillion", std::to_string(per_million));
  std::cout << taken << " of " << strings << " strings taken for UTF-8 (" << per_million << " in a million):" << shown
            << "\n";
  EXPECT_LE(per_million, 5.0) << shown;
  EXPECT_EQ(0u, longer_taken) << "taken for UTF-8 other than a one-letter word beside a frame character";
}

// Random catalogs of 2 to 50 lines made of those words: none is taken for UTF-8, and each is when
// written in UTF-8, with and without a byte-order mark.
TEST_F(RussianWordList, WholeCatalogsOfThemAreToldApart) {
  std::mt19937 random(866);
  const std::vector<std::string>& words = *words_;
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const char* const signs[] = {"\xE2\x84\x96", "\xE2\x82\xAC", "\xE2\x82\xBD", "\xE2\x86\x92"};  // № € ₽ →
  const int catalogs = SampleStep == 1 ? 4000 : 500;
  for (int n = 0; n < catalogs; ++n) {
    std::string cp866, utf8;
    const std::size_t lines = 2 + pick(49);
    for (std::size_t l = 0; l < lines; ++l) {
      const std::size_t count = 1 + pick(8);
      for (std::size_t k = 0; k < count; ++k) {
        const std::string word = CasesOf(words[pick(words.size())])[pick(3)];
        const bool framed = pick(4) == 0;
        const char frame = static_cast<char>(0xB0 + pick(48));
        if (k > 0) cp866 += ' ', utf8 += ' ';
        if (framed) cp866 += frame;
        cp866 += word;
        utf8 += Utf8FromCp866((framed ? std::string(1, frame) : "") + word);
        if (pick(6) == 0) utf8 += std::string(" ") + signs[pick(4)];
      }
      cp866 += CRLF;
      utf8 += CRLF;
    }
    ASSERT_FALSE(TakenForUtf8(cp866)) << Utf8FromCp866(cp866);
    ASSERT_TRUE(TakenForUtf8(utf8)) << utf8;
    ASSERT_TRUE(TakenForUtf8("\xEF\xBB\xBF" + utf8, 7)) << utf8;
  }
}

// Every word in UTF-8, in each case, alone, after a byte-order mark and beside one of № € ₽ →.
TEST_F(RussianWordList, TheSameWordsInUtf8AlwaysAre) {
  const char* const signs[] = {"\xE2\x84\x96", "\xE2\x82\xAC", "\xE2\x82\xBD", "\xE2\x86\x92"};
  for (std::size_t w = 0; w < words_->size(); w += SampleStep) {
    for (const std::string& word : CasesOf((*words_)[w])) {
      const std::string utf8 = Utf8FromCp866(word);
      const std::string sign = signs[w % 4];
      for (const std::string& s : {utf8, "\xEF\xBB\xBF" + utf8, sign + utf8, utf8 + " " + sign}) {
        if (!TakenForUtf8(s)) {
          FAIL() << s;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kovra::test
