#pragma once
// The installation's first signature database with one signature that can detect something: the
// scan and the agent refuse to work with none.
#include <string>

#include "common/protected_db/protected_db.h"
#include "tunedesk/virus/virus_engine.h"

namespace testsupport {

// installDir: the Windows path of InstallDir, with or without its trailing separator.
inline void writeDetectingSignature(std::string installDir) {
  if (installDir.ends_with('\\')) installDir.pop_back();
  common::CProtectedDB signatures(virus::AvDatabasePath(installDir, 1), true);
  signatures.m_db.ExecuteUpdate("CREATE TABLE virus_info (idx INTEGER, type INTEGER, mode INTEGER, signature TEXT);");
  signatures.m_db.ExecuteUpdate("INSERT INTO virus_info VALUES (1, 2, 0, 'Test.Detecting:0:*:5445534b41524d41524b4552');");
}

}  // namespace testsupport
