// A file opened from a path a resolver resolved a moment ago is opened, or refused with the same
// error, exactly as the same Windows path opened directly.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using platform::File;

// Every path is opened both directly and through resolver.resolve, once allowing any file type and
// once regular files only. Both opens must succeed or fail together, with the same error and the
// same leading bytes.
TEST(ResolvedOpen, OpensAndRefusesAsTheWindowsPathDoes) {
  testsupport::TemporaryPrefix machine;
  testsupport::ScratchFolder outside;
  const fs::path data = machine.onDriveC("data");
  fs::create_directories(data / "folder");
  testsupport::writeFile(data / "plain.txt", "plain");
  testsupport::writeFile(data / "\xED\x95\x9C\xEA\xB8\x80 name.exe", "hangul");  // 한글
  testsupport::writeFile(data / "colon:name.exe", "colon");
  testsupport::writeFile(outside / "secret.txt", "outside");
  fs::create_symlink("plain.txt", data / "link.txt");
  fs::create_symlink(outside / "secret.txt", data / "out.txt");
  fs::create_directory_symlink(outside.path(), data / "out");
  fs::create_symlink("loop b", data / "loop a");
  fs::create_symlink("loop a", data / "loop b");
  ASSERT_EQ(::mkfifo((data / "pipe").c_str(), 0600), 0);
  // A bound Unix socket gives the folder a socket entry. The descriptor is closed at the end of
  // the test.
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, (data / "socket").c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const char* const paths[] = {
      "C:\\data\\plain.txt",
      "c:\\DATA\\PLAIN.TXT",
      "C:\\data\\\xED\x95\x9C\xEA\xB8\x80 name.exe",
      "C:\\data\\colon\xEF\x80\xBAname.exe",  // the Windows name of colon:name.exe
      "C:\\data\\link.txt",
      "C:\\data\\out.txt",
      "C:\\data\\out\\secret.txt",
      "C:\\data\\loop a",
      "C:\\data\\missing",
      "C:\\nowhere\\missing",
      "C:\\data\\folder",
      "C:\\data\\pipe",
      "C:\\data\\socket",
      "C:\\..\\x",
      "Q:\\x",
      "C:\\data\\a:b",
  };
  // A single resolver serves every path in both passes.
  platform::PathResolver resolver;
  for (const bool regularOnly : {false, true}) {
    for (const char* path : paths) {
      SCOPED_TRACE(std::string(path) + (regularOnly ? " (regular files only)" : ""));
      const File::Options options{.regularFileOnly = regularOnly};
      // The FIFO is opened without waiting only when regular files are asked for.
      if (!regularOnly && std::string(path).ends_with("pipe")) continue;
      std::optional<File> direct = File::open(path, File::Read, File::Disposition::OpenExisting, options);
      // Each error is read right after its own open, since the next call replaces it.
      const long directError = platform::lastError();
      std::optional<File> resolved =
          File::open(resolver.resolve(path), File::Read, File::Disposition::OpenExisting, options);
      const long resolvedError = platform::lastError();
      // This is an ASSERT so resolved is never dereferenced when it holds no value.
      ASSERT_EQ(resolved.has_value(), direct.has_value());
      EXPECT_EQ(resolvedError, directError);
      if (!direct) continue;
      char bytes[16] = {};
      char again[16] = {};
      // Up to 16 bytes are read from each file. An equal count and equal bytes show that both
      // opens reached the same content.
      const auto read = direct->read(bytes, sizeof bytes);
      ASSERT_TRUE(read);
      EXPECT_EQ(resolved->read(again, sizeof again), read);
      EXPECT_EQ(std::string(again, *read), std::string(bytes, *read));
    }
  }
  ::close(listening);
}

}  // namespace
