// The fault line of a database and the error that carries it.
#include "program/inspector/command_fault.h"

namespace corvane {

std::string FaultLine(const std::string& name, const DatabaseFault& fault) {
  return name + ": offset " + std::to_string(fault.offset) + ": " + fault.what;
}

void ThrowFault(const DatabaseReader& reader) {
  throw DatabaseFaultError(FaultLine(reader.source().name(), *reader.fault()));
}

}  // namespace corvane
