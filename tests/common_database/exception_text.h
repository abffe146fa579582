#pragma once
// The message of the CppSQLite3Exception an action raises, for tests that compare texts.
#include <functional>
#include <string>

#include "common/database/CppSQLite3.h"

// "" when the action raises nothing.
inline std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const CppSQLite3Exception& error) {
    return error.Message();
  }
  return "";
}
