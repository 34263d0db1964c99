// The fault that every command of corvane-db but verify stops at.
#pragma once

#include <string>

#include "program/inspector/database_reader.h"

namespace corvane {

// A database that breaks a rule of its layout, met by a command other than verify.
// what() is the fault line, "NAME: offset N: what is wrong".
class DatabaseFaultError : public DatabaseReadError {
 public:
  using DatabaseReadError::DatabaseReadError;
};

// "NAME: offset N: what is wrong".
std::string FaultLine(const std::string& name, const DatabaseFault& fault);
// Throws the DatabaseFaultError of the fault reader has met. REQUIRES: reader.fault().
[[noreturn]] void ThrowFault(const DatabaseReader& reader);

}  // namespace corvane
