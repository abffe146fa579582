// A file a worker reads into its buffer and scans from memory is found exactly as the engine finds it
// reading the file itself: the same verdict, name and result code, on both sides of the size up to
// which files are read into memory, in archive members, and for files with nothing to read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/protected_db/memory_zip.h"
#include "tests/virus_scan/scan_fixture.h"
#include "tunedesk/virus/scan_workers.h"

namespace virus_tests {
namespace {

std::string Describe(const virus::FileScan& scan) {
  return std::to_string(static_cast<int>(scan.state)) + "|" + std::to_string(scan.size) + "|" +
         std::to_string(static_cast<int>(scan.outcome.verdict)) + "|" + scan.outcome.virusName + "|" +
         std::to_string(scan.outcome.engineCode);
}

// Filler of the given size ending in the marker.
std::string EndingInMarker(size_t size, const std::string& markerHex) {
  const std::string marker = FromHex(markerHex);
  std::string bytes(size - marker.size(), 'q');
  return bytes + marker;
}

class MemoryScanTest : public ScanTest {
 protected:
  void SetUp() override {
    machine.WriteAvDatabase(1, {BodyRow("Teskar.Body", kBodyMarkerHex),
                                DigestRow("Teskar.Short", "abc"),
                                DigestRow("Teskar.Six", "abcdef"),
                                {5, 1, "Teskar.Zipped:*:named.txt:*:*:*:*:*:*"}});
    machine.WriteHistoryDatabase();
  }
};

TEST_F(MemoryScanTest, FilesReadIntoMemoryAreFoundAsTheEngineFindsThemReadingTheFile) {
  const size_t bound = static_cast<size_t>(virus::kMemoryScanLimit);
  const std::string inArchive = Carrying(kBodyMarkerHex) + std::string(300000, 'z');
  struct Case {
    std::string name;
    std::string bytes;
    std::string found;  // "" when clean
  };
  std::vector<Case> cases = {
      {"under.bin", EndingInMarker(bound - 1, kBodyMarkerHex), "Teskar.Body"},
      {"at.bin", EndingInMarker(bound, kBodyMarkerHex), "Teskar.Body"},
      {"over.bin", EndingInMarker(bound + 1, kBodyMarkerHex), "Teskar.Body"},
      {"over10.bin", EndingInMarker((10u << 20) + 7, kBodyMarkerHex), "Teskar.Body"},
      {"clean-under.bin", std::string(bound - 1, 'r'), ""},
      {"clean-over.bin", std::string(bound + 1, 'r'), ""},
      {"empty.txt", "", ""},
      {"one.txt", "a", ""},
      // The engine passes over files of five bytes or fewer, whichever way it is given them.
      {"short.txt", "abc", ""},
      {"five.txt", "abcde", ""},
      {"six.txt", "abcdef", "Teskar.Six"},
      {"marker-only.bin", FromHex(kBodyMarkerHex), "Teskar.Body"},
  };
  const std::optional<std::string> member = common::BuildSingleEntryArchive("inner.txt", inArchive);
  const std::optional<std::string> named = common::BuildSingleEntryArchive("named.txt", "harmless words\n");
  ASSERT_TRUE(member && named);
  cases.push_back({"member.zip", *member, "Teskar.Body"});
  cases.push_back({"named.zip", *named, "Teskar.Zipped"});
  // An archive over the bound: the member is found after a large stretch of other bytes.
  cases.push_back({"member-over.zip", *member + std::string(bound, 'p'), "Teskar.Body"});

  for (const Case& c : cases) machine.WriteFile("C:\\mem\\" + c.name, c.bytes);
  ASSERT_EQ(::mkfifo((machine.host("C:\\mem") / "pipe.bin").c_str(), 0600), 0);
  cases.push_back({"pipe.bin", "", ""});

  virus::VirusEngineLimits limits;
  const virus::VirusEngine engine = virus::LoadVirusEngine(machine.installDir(), limits);
  ASSERT_TRUE(engine.IsBuilt());
  virus::ScanBuffer buffer;
  platform::PathResolver resolver;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "C:\\mem\\" + c.name;
    const virus::FileScan fromFile = virus::ScanFile(engine, path);
    const virus::FileScan fromMemory = virus::ScanFile(engine, path, {}, false, &resolver, &buffer);
    EXPECT_EQ(Describe(fromMemory), Describe(fromFile));
    if (c.name == "pipe.bin") {
      EXPECT_EQ(fromMemory.state, virus::FileScan::State::Unreadable);
      continue;
    }
    EXPECT_EQ(fromMemory.state, virus::FileScan::State::Scanned);
    EXPECT_EQ(fromMemory.size, c.bytes.size());
    EXPECT_EQ(fromMemory.outcome.virusName, c.found);
    EXPECT_EQ(fromMemory.outcome.verdict, c.found.empty() ? virus::ScanVerdict::Clean : virus::ScanVerdict::Infected);
  }

  // The buffer is reused: after the largest files, a small infected file and a small clean one of
  // the same size read as themselves, not as what the buffer held before.
  machine.WriteFile("C:\\mem\\small-infected.bin", EndingInMarker(4096, kBodyMarkerHex));
  machine.WriteFile("C:\\mem\\small-clean.bin", std::string(4096, 'q'));
  EXPECT_EQ(virus::ScanFile(engine, "C:\\mem\\small-infected.bin", {}, false, &resolver, &buffer).outcome.virusName,
            "Teskar.Body");
  EXPECT_EQ(virus::ScanFile(engine, "C:\\mem\\small-clean.bin", {}, false, &resolver, &buffer).outcome.verdict,
            virus::ScanVerdict::Clean);
}

}  // namespace
}  // namespace virus_tests
