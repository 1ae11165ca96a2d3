// The bytes that give catalog text its shape: line ends, the end of the data and the TAB.
#pragma once

#include <cstdint>

namespace kovra {

constexpr std::uint8_t Tab = 0x09;
constexpr std::uint8_t Lf = 0x0A;
constexpr std::uint8_t Cr = 0x0D;
constexpr std::uint8_t EndOfData = 0x1A;  // ends the data of a text file wherever it stands

}  // namespace kovra
