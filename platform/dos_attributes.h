// The bits of the DOS attribute byte, one name for each for every layer.
#pragma once

#include <cstdint>

namespace kovra {

constexpr std::uint8_t AttrReadOnly = 0x01;
constexpr std::uint8_t AttrHidden = 0x02;
constexpr std::uint8_t AttrSystem = 0x04;
constexpr std::uint8_t AttrDirectory = 0x10;
constexpr std::uint8_t AttrArchive = 0x20;

}  // namespace kovra
