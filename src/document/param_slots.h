#pragma once

#include <cstddef>

namespace kv3::slot {

// Where each parameter type keeps what in its property array. The command file
// stores definitions and values in this order, so these indexes are part of the
// file format: never renumber them. Code outside the reader and writer reads
// the slots through ParamDef's named accessors.
//
//   type            1                  2                 3                     4...
//   DD   caption    N entries          entry k caption at 2 + 2k, value at 3 + 2k; chosen entry at 2N + 2
//   TB   caption    max length         hex escape        decimal escape        text
//   MB   caption    lines of the box   hex escape        decimal escape        text (lines joined by CR LF)
//   NB*  caption    minimum            maximum           value as typed
//   GB   caption    width W            height R          orientation letter    n bitmap bytes from 4
//   FP   caption    dialog title       extension         chosen file path

inline constexpr std::size_t kCaption = 0;  // every type

// DD
inline constexpr std::size_t kDdCount = 1;
constexpr std::size_t DdEntryCaption(int k) { return static_cast<std::size_t>(2 + 2 * k); }
constexpr std::size_t DdEntryValue(int k) { return static_cast<std::size_t>(3 + 2 * k); }
constexpr std::size_t DdChosen(int entryCount) { return static_cast<std::size_t>(2 * entryCount + 2); }

// TB and MB
inline constexpr std::size_t kTbMaxLength = 1;
inline constexpr std::size_t kMbLines = 1;
inline constexpr std::size_t kHexEscape = 2;
inline constexpr std::size_t kDecimalEscape = 3;
inline constexpr std::size_t kText = 4;

// NB, NBLH, NBHL
inline constexpr std::size_t kNbMinimum = 1;
inline constexpr std::size_t kNbMaximum = 2;
inline constexpr std::size_t kNbValue = 3;

// GB
inline constexpr std::size_t kGbWidth = 1;
inline constexpr std::size_t kGbHeight = 2;
inline constexpr std::size_t kGbOrientation = 3;
inline constexpr std::size_t kGbFirstByte = 4;
constexpr std::size_t GbByte(std::size_t i) { return kGbFirstByte + i; }

// FP
inline constexpr std::size_t kFpTitle = 1;
inline constexpr std::size_t kFpExtension = 2;
inline constexpr std::size_t kFpPath = 3;

}  // namespace kv3::slot
