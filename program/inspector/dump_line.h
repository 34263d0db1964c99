// The line that dump and get write for a record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "program/inspector/database_reader.h"

namespace corvane {

// Appends the dump line of a record that the reader handed on, with its LF. Version 3:
// the key in decimal, ";", then the fields after the empty first field, joined by
// ";", each without the padding spaces before its terminator. Version 1: the stored
// line without its CR. The bytes as stored; with text, each control byte is replaced
// by what it stands for (a fraction or a code token).
void AppendDumpLine(DatabaseLayout layout, std::uint64_t key, std::string_view text, bool text_mode,
                    std::string& out);

}  // namespace corvane
