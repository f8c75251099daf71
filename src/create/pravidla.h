// The encoder's rules: the numbers that decide which match the search takes. They are
// part of the stored format (the same trees and settings give the same difference
// file), so both encoders take them from here. The largest record, 16383 bytes, is the
// format's MAX_RECORD.
#pragma once

#include <cstdint>

#include "diffile/format.h"

constexpr uint16_t CONT_MIN = 3;    // shortest match taken right behind the last copy
constexpr uint16_t FORWARD_MIN = 5; // shortest match taken by the forward search
constexpr uint16_t END_MARGIN = 4;  // the last positions of the window no look-up starts at
constexpr uint16_t USABLE_MIN = 4;  // shortest match the encoder turns into a record

// A look-up starts at the last position where a forward match still fits the window.
static_assert(END_MARGIN == FORWARD_MIN - 1);
// A continuation can be too short to use; a forward match never is.
static_assert(CONT_MIN < USABLE_MIN && USABLE_MIN < FORWARD_MIN);
static_assert(FORWARD_MIN <= MAX_RECORD);
// The backward search takes matches longer than VELVRA, which the command line keeps at
// USABLE_MIN or more: a backward match is FORWARD_MIN bytes at least.
static_assert(USABLE_MIN + 1 == FORWARD_MIN);
