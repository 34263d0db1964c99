// The literal form of the record text normalisation, which the tests and the micro
// benchmark hold the production form (NormaliseRecordText) against.
#pragma once

#include <string>

namespace corvane {

// 77 replace-all passes in table order, then the deletion of every byte above 127.
std::string NormaliseRecordTextReference(std::string line);

}  // namespace corvane
