// Rewrites a record line into the device's repertoire: the ordered replacement table,
// then the deletion of every byte above 127.
#pragma once

#include <string>

namespace corvane {

// Production form: one pass with byte tables. scratch is a buffer the caller keeps
// across lines so that no line allocates once buffers have grown.
void NormaliseRecordText(std::string& line, std::string& scratch);

}  // namespace corvane
