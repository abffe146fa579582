#pragma once
// herald.exe "InstallDir": one notifier at a time (its mutex, created owned), the language module
// of InstallDir, then the owner dialog until it ends.
#include <string>
#include <vector>

#include "herald/ui/notifier_owner.h"

namespace herald {

constexpr const char* kMutexName = "TESKAR 최강 통합 보안프로그램(자동 업데이트 알림)";

// arguments[0]: the program; arguments[1]: InstallDir (quotes removed). Returns the exit code (0).
int RunHerald(const std::vector<std::string>& arguments, NotifierTimes times = {});

}  // namespace herald
