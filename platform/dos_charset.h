// The character sets standard output can be written in.
#pragma once

#include <cstdint>

namespace kovra {

// As the locale says, or one of the two whatever the locale is (DosSetCharset).
enum class DosCharset : std::uint8_t { Locale, Cp866, Utf8 };

}  // namespace kovra
