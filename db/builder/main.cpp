// teskar_dbgen OUT SOURCE.sql...: builds one protected database of the installation from its SQL
// sources (run in the order given). Used by the build to write InstallDir\db.
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "db/builder/database_builder.h"

namespace {

std::string ReadSource(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  if (!(content << file.rdbuf())) throw std::runtime_error("cannot read " + path);
  return content.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: teskar_dbgen OUT SOURCE.sql...\n";
    return 2;
  }
  try {
    std::string sql;
    for (int i = 2; i < argc; ++i) sql += ReadSource(argv[i]) + "\n";
    dbbuild::BuildProtectedDatabase(sql, argv[1]);
  } catch (const std::exception& error) {
    std::cerr << "teskar_dbgen: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
