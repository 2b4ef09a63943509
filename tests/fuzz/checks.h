#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The properties the fuzz targets hold the core to. Each returns an empty
// string when the input passes, else what went wrong, so that the fuzz
// entries, the corpus replay and the unit tests share one judgement.
namespace fuzz {

// Loading arbitrary bytes never misbehaves; where they load, a save with no
// edits gives back the input byte for byte, and one edited field changes
// only its own record's bytes.
std::string SaveRoundTripFault(std::span<const std::uint8_t> file);

// The numeric check of the edit boxes agrees with a second, independent
// reading of the same grammar: a strict scan of its shape, then the C
// library's strtod in the "C" locale and rounding half to even.
std::string NumericFault(std::string_view text);

// That second reading alone: the value of a number box's whole text, or
// nothing when the text is not a number. It shares no code with the core,
// so the window's model can judge the boxes by it too.
std::optional<double> ReferenceNumber(std::string_view text);

} // namespace fuzz
