// The results of a scheduled run read from InstallDir\schedule_result instead of a detection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/spyware_engine/spyware_fixture.h"

namespace spyware_tests {
namespace {

using spyware::FileHit;
using spyware::RegistryHit;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fields are split at semicolons: number, type, name, risk, file list and registry list. The file
// list splits at dashes into folder and name pairs, each pair ending in a dash. The registry list
// splits into root number, key, name and data. A line with too few fields is skipped but still
// counted, and any field after the sixth is ignored.
TEST(ScheduleResult, LinesOfSixFieldsBecomeFoundResults) {
  const std::string text =
      "12;adware;WebSearch Plus;high;C:/Program Files/WebSearch Plus--C:/windows/system32-wspbho.dll-;"
      "1-SOFTWARE\\WEBSEARCH-Url-http://x-4-SOFTWARE\\RUN-WSP--;\r\n"
      "too;few;fields\r\n"
      "7;키로거;키워치;매우 높음;;;extra\r\n";
  int lines = 0;
  // The count of lines read, bad lines included, goes to the out parameter.
  const auto results = spyware::ParseScheduleResult(text, &lines);
  EXPECT_EQ(lines, 3);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[0].found);
  EXPECT_EQ(results[0].number, 12);
  EXPECT_EQ(results[0].type, "adware");
  EXPECT_EQ(results[0].name, "WebSearch Plus");
  EXPECT_EQ(results[0].risk, "high");
  EXPECT_THAT(results[0].files, ElementsAre(FileHit{"C:/Program Files/WebSearch Plus", ""},
                                            FileHit{"C:/windows/system32", "wspbho.dll"}));
  EXPECT_THAT(results[0].registry, ElementsAre(RegistryHit{1, "SOFTWARE\\WEBSEARCH", "Url", "http://x"},
                                               RegistryHit{4, "SOFTWARE\\RUN", "WSP", ""}));
  EXPECT_EQ(results[1].name, "키워치");
  EXPECT_THAT(results[1].files, IsEmpty());
  EXPECT_THAT(results[1].registry, IsEmpty());
}

// Splitting at dashes must give whole items plus the empty piece after the final dash. So 3 pieces
// make one file pair, 2 or 5 make none, and 5 make one registry item. A wrong count drops the
// whole list, while an unknown root drops only its own item: 13 pieces with root 9 give 2 items.
TEST(ScheduleResult, ListsOfTheWrongLengthAndUnknownRootsArePassedOver) {
  struct Case {
    std::string files;
    std::string registry;
    size_t fileHits;
    size_t registryHits;
  };
  const Case cases[] = {
      {"C:/a-b.exe-", "", 1, 0},
      {"C:/a-b.exe", "", 0, 0},        // even: not a whole list
      {"C:/a-b.exe-C:/c-", "", 0, 0},  // even again
      {"", "2-CLSID\\{X}-n-v-", 0, 1},
      {"", "3-S-1-5-21-0-0-0-1000\\X-n-v-", 0, 0},  // a dash in the key spoils the count
      {"", "5-SOFTWARE\\X-n-v-", 0, 0},             // no such root code
      {"", "1-A-n-v", 0, 0},                        // a list without its final dash
      {"", "1-A-n-v-9-B-n-v-3-C--v-", 0, 2},
  };
  for (const Case& c : cases) {
    // Each case is one line with fixed first four fields around the case's two lists.
    const auto results = spyware::ParseScheduleResult("1;t;n;r;" + c.files + ";" + c.registry + "\r\n");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].files.size(), c.fileHits) << c.files;
    EXPECT_EQ(results[0].registry.size(), c.registryHits) << c.registry;
  }
}

TEST(ScheduleResult, TheLastLineNeedsNoLineEnd) {
  int lines = 0;
  // The second line ends at the end of the text, without CR LF, and is still read.
  EXPECT_EQ(spyware::ParseScheduleResult("1;t;a;r;;\r\n2;t;b;r;;", &lines).size(), 2u);
  EXPECT_EQ(lines, 2);
  EXPECT_TRUE(spyware::ParseScheduleResult("", &lines).empty());
  EXPECT_EQ(lines, 0);
  // A bare line feed does not end a line.
  EXPECT_EQ(spyware::ParseScheduleResult("1;t;a;r;;\n2;t;b;r;;", &lines).size(), 1u);
  // The whole text is then a single line whose fields past the sixth are ignored.
  EXPECT_EQ(lines, 1);
}

// StartImport reads the install folder's schedule_result file on a worker. The bad middle line is
// skipped but still counted in the progress total.
TEST(Import, TheFileOfTheInstallationIsReportedLikeADetection) {
  SpywareMachine machine;
  machine.WriteFile(spyware::ScheduleResultPath(machine.installDir()),
                    "1;adware;A;high;C:/x-y-;;\r\nnot a result\r\n2;adware;B;low;;4-SOFTWARE\\B---;\r\n");
  spyware::CSpywareEngine engine(machine.installDir());
  RecordingDetectionSink sink;
  ASSERT_TRUE(engine.StartImport(sink));
  engine.Join();
  ASSERT_EQ(sink.results.size(), 2u);
  EXPECT_EQ(sink.results[1].name, "B");
  ASSERT_EQ(sink.counters.size(), 2u);
  EXPECT_EQ(sink.counters[0].total, 3u);  // the lines of the file
  EXPECT_EQ(sink.finished, 1);
  EXPECT_EQ(sink.summary.Outcome(), 3);
}

// Import runs on this thread with a default stop token.
TEST(Import, NoFileOrOneThatIsNoPlainFileFindsNothing) {
  SpywareMachine machine;
  spyware::CSpywareEngine engine(machine.installDir());
  RecordingDetectionSink missing;
  engine.Import({}, missing);
  EXPECT_THAT(missing.results, IsEmpty());
  EXPECT_EQ(missing.summary.Outcome(), 0);

  // A named pipe would hold the reader for ever.
  const fs::path pipe = machine.host(spyware::ScheduleResultPath(machine.installDir()));
  // A named pipe sits where the file should be; the import must end with nothing found and its
  // single finished report.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  RecordingDetectionSink piped;
  engine.Import({}, piped);
  EXPECT_THAT(piped.results, IsEmpty());
  EXPECT_EQ(piped.finished, 1);
}

}  // namespace
}  // namespace spyware_tests
