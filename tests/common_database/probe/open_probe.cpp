// Opens the database given as its argument, the way any program of the suite would, and prints
// "opened" or the exception's message. Exit code 0 when the open worked.
#include <cstdio>

#include "common/database/CppSQLite3.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  try {
    CppSQLite3DB db;
    db.Open(argv[1]);
    db.ExecuteScalar("select count(*) from sqlite_master");
    std::puts("opened");
    return 0;
  } catch (const CppSQLite3Exception& error) {
    std::puts(error.Message().c_str());
    return 1;
  }
}
