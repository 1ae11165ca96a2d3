#include "platform/dos_names.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// The name map (platform/name_map.h) decides which entry of a directory gets which of these names.

namespace kovra {

namespace {

constexpr std::string_view DosPunctuation = "!#$%&'()-@^_`{}~";
// Six base-36 digits hold 36^6 (over 2^31) values: among 4000 names that share their readable
// character and extension (a folder of photos), the chance that any two meet is under 0.4%.
constexpr std::string_view HashDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int HashLen = 6;
constexpr std::uint64_t HashRange = 36ull * 36 * 36 * 36 * 36 * 36;
// Stands in front of the "~" where the name has no letter or digit to show (all Cyrillic, say).
constexpr char NoReadableChar = 'X';
constexpr std::size_t ExtensionLen = 3;
constexpr std::size_t BaseLen = 8;

bool IsDosChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         DosPunctuation.find(static_cast<char>(c)) != std::string_view::npos;
}

char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool AllDosChars(std::string_view part) {
  for (char c : part) {
    if (!IsDosChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// One part of a host name as a DOS name would hold it: upper case, blanks and dots dropped, every
// other byte DOS cannot hold as "_". A UTF-8 character of several bytes gives a single "_".
std::string BasisOf(std::string_view part) {
  std::string basis;
  unsigned char previous = 0;
  for (char ch : part) {
    const unsigned char c = static_cast<unsigned char>(UpperChar(ch));
    const bool continuation = c >= 0x80 && c < 0xC0 && previous >= 0x80;
    previous = c;
    if (c == ' ' || c == '.' || continuation) continue;
    basis.push_back(IsDosChar(c) ? static_cast<char>(c) : '_');
  }
  return basis;
}

bool IsLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The first letter or digit of the part before the extension, upper case: what a reader recognises
// the file by.
char ReadableCharOf(std::string_view part) {
  for (char c : part) {
    const char upper = UpperChar(c);
    if (IsLetterOrDigit(upper)) return upper;
  }
  return NoReadableChar;
}

std::uint64_t HashOf(std::string_view host_name, int salt) {
  std::uint64_t h = 14695981039346656037ull;
  auto mix = [&h](unsigned char c) {
    h ^= c;
    h *= 1099511628211ull;
  };
  for (char c : host_name) mix(static_cast<unsigned char>(c));
  // Salt 0 adds nothing: a name that clashes with no other is the hash of the host name alone.
  for (int s = salt; s > 0; s >>= 8) mix(static_cast<unsigned char>(s & 0xFF));
  // FNV carries a byte's effect towards the high bits only; this spreads it over the whole word
  // before the digits are taken.
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

}  // namespace

std::string UpperAscii(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = UpperChar(c);
  return upper;
}

bool IsDosName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > BaseLen || !AllDosChars(base)) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view extension = name.substr(dot + 1);
  return !extension.empty() && extension.size() <= ExtensionLen && AllDosChars(extension);
}

bool KeepsPlainName(std::string_view host_name) {
  return !host_name.empty() && host_name[0] != '.' && IsDosName(UpperAscii(host_name));
}

std::string GeneratedDosName(std::string_view host_name, int salt) {
  // Leading dots mark a hidden name and are no part of it; the extension follows the last dot.
  std::string_view rest = host_name.substr(std::min(host_name.find_first_not_of('.'), host_name.size()));
  const std::size_t last_dot = rest.rfind('.');
  std::string extension = last_dot == std::string_view::npos ? "" : BasisOf(rest.substr(last_dot + 1));

  std::string name(1, ReadableCharOf(rest.substr(0, last_dot)));
  name += '~';
  std::uint64_t h = HashOf(host_name, salt) % HashRange;
  for (int i = 0; i < HashLen; ++i, h /= 36) name.push_back(HashDigits[h % 36]);
  if (!extension.empty()) {
    // Appended piece by piece: "." + a temporary trips a false -Wrestrict of GCC 12 at -O3.
    name += '.';
    name.append(extension, 0, ExtensionLen);
  }
  return name;
}

std::string DosNameKey(std::string_view component) {
  std::string key = UpperAscii(component);
  if (key.size() > 1 && key.back() == '.') key.pop_back();
  return key;
}

std::string_view SpeltHostName(std::string_view component) {
  if (component.size() > 1 && component.back() == '.') component.remove_suffix(1);
  return component;
}

bool PreferredTwin(std::string_view a, std::string_view b) {
  const bool a_upper = UpperAscii(a) == a;
  const bool b_upper = UpperAscii(b) == b;
  if (a_upper != b_upper) return a_upper;
  return a < b;
}

namespace {

void PutHex(char* at, unsigned long value, std::size_t digits) {
  for (std::size_t i = digits; i-- > 0; value >>= 4) at[i] = "0123456789abcdef"[value & 15];
}

// The check of a copy's name: a hash (FNV-1a) of the prefix and the digits before it.
std::uint32_t NameCheck(std::string_view checked) {
  std::uint32_t hash = 2166136261u;
  for (char c : checked) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

}  // namespace

bool IsCopyHostName(std::string_view host_name) {
  if (host_name.size() != CopyNameSize || host_name.substr(0, CopyPrefix.size()) != CopyPrefix) return false;
  for (char c : host_name.substr(CopyPrefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  const std::size_t checked = CopyPrefix.size() + CopyDigits;
  char check[CheckDigits];
  PutHex(check, NameCheck(host_name.substr(0, checked)), CheckDigits);
  return host_name.substr(checked) == std::string_view(check, CheckDigits);
}

void MakeCopyHostName(unsigned long process_number, unsigned count, char* name) {
  std::memcpy(name, CopyPrefix.data(), CopyPrefix.size());
  PutHex(name + CopyPrefix.size(), process_number, 8);
  PutHex(name + CopyPrefix.size() + 8, count & 0xFFFFu, 4);
  const std::size_t checked = CopyPrefix.size() + CopyDigits;
  PutHex(name + checked, NameCheck(std::string_view(name, checked)), CheckDigits);
  name[CopyNameSize] = '\0';
}

}  // namespace kovra
