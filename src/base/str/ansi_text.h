// The 8-bit form of a UTF-16 host text. Every 8-bit text of the system (paths handed to the
// file calls, texts of the device's telegrams and files, values written as bytes) is in the
// ANSI code page (Windows-1252, see platform/text.h), and every 8-bit text is widened back
// through it; narrowing a host text any other way breaks that round trip.
#pragma once

#include <string>

#include "platform/types.h"

// The text in the ANSI code page; a character the code page lacks becomes '?', never another
// character's byte (so never a separator or a ':'). Null and the empty text give "".
std::string toAnsi(const OLECHAR* text);
