// Loading the engine from the AV database files: kinds, order, ignore rows, gaps, failures, limits.
#include <gtest/gtest.h>

#include "common/protected_db/memory_zip.h"
#include "platform/files.h"
#include "tests/virus_engine/virus_fixture.h"
#include "tunedesk/virus/signature_kinds.h"
#include "tunedesk/virus/virus_engine.h"

namespace virus_tests {
namespace {

using virus::ScanVerdict;
using virus::SignatureKind;

// Remembers the rows the engine refused.
class RecordingObserver : public virus::VirusLoadObserver {
 public:
  // Keeps a copy of each refused row so tests can check their idx values in order; the kind is not
  // kept.
  void RowRejected(const virus::SignatureRow& row, SignatureKind) override { rejected.push_back(row); }
  std::vector<virus::SignatureRow> rejected;
};

class EngineTest : public ::testing::Test {
 protected:
  // Scans a file of the machine with the engine: the virus name, "" when clean, "error" otherwise.
  std::string Verdict(const virus::VirusEngine& engine, const std::string& windowsPath) {
    // Opens an existing file read-only. "unopened" is a fourth answer, kept apart from clean,
    // infected and error.
    std::optional<platform::File> file =
        platform::File::open(windowsPath, platform::File::Read, platform::File::Disposition::OpenExisting);
    if (!file) return "unopened";
    const virus::ScanOutcome outcome = engine.Scan(file->descriptor(), windowsPath);
    // Any verdict other than Infected or Clean maps to "error", which is also what an engine that
    // was never built gives.
    if (outcome.verdict == ScanVerdict::Infected) return outcome.virusName;
    return outcome.verdict == ScanVerdict::Clean ? "" : "error";
  }
  // Writes the bytes under C:\samples on the machine and returns the Windows path, the form that
  // Verdict opens.
  std::string Infected(const std::string& name, const std::string& bytes) {
    const std::string path = "C:\\samples\\" + name;
    machine.WriteFile(path, bytes);
    return path;
  }
  virus::VirusEngine Load() {
    // The report is reset on every load so counters from an earlier Load in the same test do not
    // add up. Limits and the observer are not reset, so a test that loads repeatedly resets limits
    // itself.
    report = {};
    return virus::LoadVirusEngine(machine.installDir(), limits, &observer, &report);
  }

  VirusMachine machine;
  RecordedMessageBoxes boxes;
  RecordingObserver observer;
  virus::VirusEngineLimits limits;
  virus::VirusLoadReport report;
};

// The type picks the family and the mode picks the variant within it. Type 0 ignores the mode.
// Type 2 is Extended only for mode 0 and ExtendedSecond for any other mode, including -1. Type 5
// is ZipMetadata for mode 1 and RarMetadata otherwise. Type 4 accepts only modes 0 to 2. Types 1,
// 3, 9 and -1 have no kind.
TEST(SignatureKinds, TypeAndModeNameTheEngineKind) {
  struct Case {
    int type, mode;
    std::optional<SignatureKind> kind;
    const char* extension;
  } cases[] = {
      {0, 0, SignatureKind::Body, ".db"},
      {0, 9, SignatureKind::Body, ".db"},
      {2, 0, SignatureKind::Extended, ".ndb"},
      {2, 7, SignatureKind::ExtendedSecond, ".sdb"},
      {2, -1, SignatureKind::ExtendedSecond, ".sdb"},
      {4, 0, SignatureKind::FileMd5, ".hdb"},
      {4, 1, SignatureKind::SectionMd5, ".mdb"},
      {4, 2, SignatureKind::FalsePositiveMd5, ".fp"},
      {5, 1, SignatureKind::ZipMetadata, ".zmd"},
      {5, 0, SignatureKind::RarMetadata, ".rmd"},
      {5, 3, SignatureKind::RarMetadata, ".rmd"},
      {6, 4, SignatureKind::ModuleConfiguration, ".cfg"},
      {7, 0, SignatureKind::FileTypeMagic, ".ftm"},
      {8, 5, SignatureKind::IgnoreList, ".ign"},
      {1, 0, std::nullopt, ""},
      {3, 0, std::nullopt, ""},
      {9, 0, std::nullopt, ""},
      {-1, 0, std::nullopt, ""},
      {4, 3, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    // Labels any failure with its type and mode. The extension is checked only when a kind exists.
    SCOPED_TRACE(testing::Message() << "type " << c.type << " mode " << c.mode);
    EXPECT_EQ(virus::SignatureKindOf(c.type, c.mode), c.kind);
    if (c.kind) {
      EXPECT_EQ(virus::DatabaseExtension(*c.kind), c.extension);
    }
  }
}

// An ignore row takes effect only when its database field is empty and its line is 1 ("01"
// counts). It must also have exactly three fields with a non-empty name. Another database, another
// line, a non-numeric line, a missing field or a fourth field each make it inert.
TEST(SignatureKinds, OnlyIgnoreRowsOfTheEmptyDatabaseAndLineOneTakeEffect) {
  struct Case {
    const char* row;
    bool effect;
  } cases[] = {
      {":1:Teskar.Test", true},
      {":01:Teskar.Test", true},
      {"main.ndb:1:Teskar.Test", false},
      {":2:Teskar.Test", false},
      {":x:Teskar.Test", false},
      {"Teskar.Test", false},
      {"::Teskar.Test", false},
      {":1:", false},
      {":1:a:b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(virus::IgnoreRowCanTakeEffect(c.row), c.effect) << c.row;
}

// Three files and four rows cover kinds 0, 2 (modes 0 and 7) and 4. Each sample is found under its
// own name and the clean file under none. The load overwrites the limits record with the fixed
// values listed below.
TEST_F(EngineTest, RowsOfEveryFileAreLoadedAndTheLimitsSet) {
  const std::string hashed = "a file known by its digest\n";
  machine.WriteAvDatabase(1, {{0, 0, "Teskar.Basic=" + kBodyMarkerHex}});
  machine.WriteAvDatabase(2, {BodyRow("Teskar.Extended", kSecondMarkerHex)});
  machine.WriteAvDatabase(3, {DigestRow("Teskar.Digest", hashed), {2, 7, "Teskar.Second:0:*:" + kThirdMarkerHex}});
  const std::string digest = Infected("digest.bin", hashed);
  const std::string basic = Infected("basic.bin", Carrying(kBodyMarkerHex));
  const std::string extended = Infected("extended.bin", Carrying(kSecondMarkerHex));
  const std::string second = Infected("second.bin", Carrying(kThirdMarkerHex));
  const std::string clean = Infected("clean.bin", "nothing to see\n");

  const virus::VirusEngine engine = Load();
  ASSERT_TRUE(engine.IsBuilt()) << report.error;
  EXPECT_EQ(limits, (virus::VirusEngineLimits{104857600, 10485760, 16, 10000, 0}));
  EXPECT_EQ(report.databaseFiles, 3);
  // Rows are counted, not files: 1 + 1 + 2 gives 4.
  EXPECT_EQ(report.rowsLoaded, 4);
  EXPECT_EQ(Verdict(engine, basic), "Teskar.Basic");
  EXPECT_EQ(Verdict(engine, extended), "Teskar.Extended");
  EXPECT_EQ(Verdict(engine, second), "Teskar.Second");
  EXPECT_EQ(Verdict(engine, digest), "Teskar.Digest");
  EXPECT_EQ(Verdict(engine, clean), "");
  EXPECT_TRUE(boxes.boxes.empty());
}

// Files are read from number 1 upward until one is missing. With files 1 and 3 only, file 2 is
// missing, so file 3 is never read and its marker scans clean.
TEST_F(EngineTest, AGapInTheNumbersEndsTheSequence) {
  machine.WriteAvDatabase(1, {BodyRow("Teskar.One", kBodyMarkerHex)});
  machine.WriteAvDatabase(3, {BodyRow("Teskar.Three", kSecondMarkerHex)});
  const std::string three = Infected("three.bin", Carrying(kSecondMarkerHex));

  const virus::VirusEngine engine = Load();
  ASSERT_TRUE(engine.IsBuilt()) << report.error;
  EXPECT_EQ(report.databaseFiles, 1);
  EXPECT_EQ(Verdict(engine, three), "");
  EXPECT_EQ(Verdict(engine, Infected("one.bin", Carrying(kBodyMarkerHex))), "Teskar.One");
}

// Rows act on the engine in order: files by number, rows by their order in the table. An ignore row
// drops the rows of its name loaded after it, and only those.
TEST_F(EngineTest, IgnoreRowsActOnlyOnRowsLoadedAfterThem) {
  // Teskar.Early loads before the ignore row that names it, so it survives. The ignore row for
  // Teskar.Late comes before file 2, so Teskar.Late is dropped. The main.ndb row is inert, so
  // Teskar.Other loads.
  machine.WriteAvDatabase(1, {BodyRow("Teskar.Early", kBodyMarkerHex),
                              IgnoreRow("Teskar.Late"),
                              IgnoreRow("Teskar.Early"),
                              // Names another database or line: it never takes effect.
                              {8, 0, "main.ndb:1:Teskar.Other"}});
  machine.WriteAvDatabase(2, {BodyRow("Teskar.Late", kSecondMarkerHex), BodyRow("Teskar.Other", kThirdMarkerHex)});

  const virus::VirusEngine engine = Load();
  ASSERT_TRUE(engine.IsBuilt()) << report.error;
  EXPECT_EQ(Verdict(engine, Infected("early.bin", Carrying(kBodyMarkerHex))), "Teskar.Early");
  EXPECT_EQ(Verdict(engine, Infected("late.bin", Carrying(kSecondMarkerHex))), "");
  EXPECT_EQ(Verdict(engine, Infected("other.bin", Carrying(kThirdMarkerHex))), "Teskar.Other");
  // Only one row counts as without effect, even though the ignore row for Teskar.Early drops
  // nothing either.
  EXPECT_EQ(report.rowsWithoutEffect, 1);
}

// Type 3 has no kind. It gives one box with fixed text and MB_OK, one count in rowsUnknown, and
// the next row still loads.
TEST_F(EngineTest, AnUnknownKindIsReportedOnceAndLoadingGoesOn) {
  machine.WriteAvDatabase(1, {{3, 0, "whatever"}, BodyRow("Teskar.After", kBodyMarkerHex)});

  const virus::VirusEngine engine = Load();
  ASSERT_TRUE(engine.IsBuilt()) << report.error;
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "알수없는 AVDB 형식 입니다.");
  EXPECT_EQ(boxes.boxes[0].style, unsigned(common::MB_OK));
  EXPECT_EQ(report.rowsUnknown, 1);
  EXPECT_EQ(Verdict(engine, Infected("after.bin", Carrying(kBodyMarkerHex))), "Teskar.After");
}

// The engine refuses a whole database file for one bad line: the bad row alone stays out.
TEST_F(EngineTest, AMalformedRowIsLeftOutAndItsNeighboursLoad) {
  // The second row has no signature fields. The third holds a newline, so one row would become two
  // lines of the engine's file. Both are refused, idx 2 then 3 in table order, and only the rows
  // around them load.
  machine.WriteAvDatabase(1, {BodyRow("Teskar.Before", kBodyMarkerHex),
                              {2, 0, "not a signature"},
                              {2, 0, "Teskar.Two:0:*:00\nTeskar.Lines:0:*:11"},
                              BodyRow("Teskar.After", kSecondMarkerHex)});

  const virus::VirusEngine engine = Load();
  ASSERT_TRUE(engine.IsBuilt()) << report.error;
  EXPECT_EQ(Verdict(engine, Infected("before.bin", Carrying(kBodyMarkerHex))), "Teskar.Before");
  EXPECT_EQ(Verdict(engine, Infected("after.bin", Carrying(kSecondMarkerHex))), "Teskar.After");
  ASSERT_EQ(observer.rejected.size(), 2u);
  EXPECT_EQ(observer.rejected[0].idx, 2);
  EXPECT_EQ(observer.rejected[1].idx, 3);
  EXPECT_EQ(report.rowsLoaded, 2);
}

TEST_F(EngineTest, ZipMetadataRowsMatchArchiveEntries) {
  machine.WriteAvDatabase(1, {{5, 1, "Teskar.Zipped:*:payload.txt:*:*:*:*:*:*"}});
  // The archive builder returns nullopt on failure, hence the assertion before the archive is
  // used.
  const std::optional<std::string> archive = common::BuildSingleEntryArchive("payload.txt", "harmless words\n");
  ASSERT_TRUE(archive);

  const virus::VirusEngine engine = Load();
  ASSERT_TRUE(engine.IsBuilt()) << report.error;
  EXPECT_EQ(Verdict(engine, Infected("a.zip", *archive)), "Teskar.Zipped");
}

TEST_F(EngineTest, WithoutDatabasesThereIsNoEngineAndNothingIsFound) {
  limits.maxFiles = 7;  // a record the caller held before: left as it was
  const virus::VirusEngine engine = Load();
  EXPECT_FALSE(engine.IsBuilt());
  // With no database file at all, the report carries this exact text. The unbuilt engine then
  // answers "error" for every scan, never clean.
  EXPECT_EQ(report.error, "Database initialization error: Null argument passed to function");
  EXPECT_EQ(limits.maxFiles, 7u);
  EXPECT_EQ(Verdict(engine, Infected("any.bin", Carrying(kBodyMarkerHex))), "error");
}

// An engine that holds nothing that finds a file would answer every file clean: none is built.
TEST_F(EngineTest, WithoutAUsableSignatureThereIsNoEngine) {
  struct Case {
    const char* what;
    std::vector<AvRow> rows;
    const char* error;  // how report.error begins
  };
  // Each case rewrites file 1 only. Limits are reset before each load, so the last check shows a
  // failed load leaves them at their defaults.
  const std::vector<Case> cases = {
      {"every row malformed",
       {{2, 0, "not a signature"}, {0, 0, "no equals sign"}, {4, 0, "not an md5 row"}},
       "no usable signature: of 3 rows, 3 refused by the engine"},
      // Nothing reaches the engine: no engine is made at all, as without databases.
      {"rows of no kind", {{3, 0, "x"}, {9, 0, "y"}}, "Database initialization error"},
      {"only rows that tune the engine",
       {IgnoreRow("Teskar.Nothing"), {4, 2, "0123456789abcdef0123456789abcdef:5:Fine"}},
       "no usable signature"},
  };
  for (const Case& c : cases) {
    machine.WriteAvDatabase(1, c.rows);
    limits = {};
    const virus::VirusEngine engine = Load();
    EXPECT_FALSE(engine.IsBuilt()) << c.what;
    EXPECT_EQ(report.signatures, 0) << c.what;
    // rfind with position 0 finds the case's text only at the start, so 0 means report.error
    // begins with it.
    EXPECT_EQ(report.error.rfind(c.error, 0), 0u) << c.what << ": " << report.error;
    EXPECT_EQ(limits, virus::VirusEngineLimits{}) << c.what;
  }
  // One good row among them is enough.
  machine.WriteAvDatabase(1, {{2, 0, "not a signature"}, BodyRow("Teskar.Good", kBodyMarkerHex)});
  const virus::VirusEngine engine = Load();
  ASSERT_TRUE(engine.IsBuilt()) << report.error;
  EXPECT_EQ(report.signatures, 1);
  EXPECT_EQ(Verdict(engine, Infected("good.bin", Carrying(kBodyMarkerHex))), "Teskar.Good");
}

TEST_F(EngineTest, ADatabaseErrorEndsLoadingWithoutAnEngine) {
  machine.WriteAvDatabase(1, {BodyRow("Teskar.One", kBodyMarkerHex)});
  {
    // File 2 is a protected database without virus_info. The braces close it so it is written
    // before the load. Its failure discards file 1's rows too and leaves the temporary folder as
    // it was.
    common::CProtectedDB broken(virus::AvDatabasePath(machine.installDir(), 2), true);
    broken.Database().ExecuteUpdate("CREATE TABLE something_else (x);");
  }
  const std::vector<std::string> before = machine.TemporaryFiles();

  const virus::VirusEngine engine = Load();
  EXPECT_FALSE(engine.IsBuilt());
  EXPECT_FALSE(report.error.empty());
  EXPECT_EQ(machine.TemporaryFiles(), before);
}

TEST_F(EngineTest, TheEnginesDatabaseFilesNeverOutliveTheLoad) {
  // A malformed digest row, an ignore row and a type 0 row sit beside a good row. The engine still
  // builds and its files leave no trace in the temporary folder.
  machine.WriteAvDatabase(1, {BodyRow("Teskar.One", kBodyMarkerHex),
                              {4, 0, "bad"},
                              IgnoreRow("Teskar.X"),
                              {0, 0, "Teskar.Basic=" + kSecondMarkerHex}});
  const std::vector<std::string> before = machine.TemporaryFiles();
  EXPECT_TRUE(Load().IsBuilt()) << report.error;
  EXPECT_EQ(machine.TemporaryFiles(), before);

  // A write that fails half-way through the load: no engine, and still nothing left behind.
  platform::faults::failNext(platform::faults::FileOperation::Write, platform::ERROR_DISK_FULL);
  EXPECT_FALSE(Load().IsBuilt());
  platform::faults::clearFaults();
  EXPECT_FALSE(report.error.empty());
  EXPECT_EQ(machine.TemporaryFiles(), before);
}

TEST_F(EngineTest, ACancelledLoadBuildsNothing) {
  // The observer reports cancellation on every ask, so nothing is built and the limits keep their
  // defaults.
  struct Cancelling : RecordingObserver {
    bool LoadingCancelled() override { return true; }
  } cancelling;
  machine.WriteAvDatabase(1, {BodyRow("Teskar.One", kBodyMarkerHex)});
  EXPECT_FALSE(virus::LoadVirusEngine(machine.installDir(), limits, &cancelling, &report).IsBuilt());
  EXPECT_EQ(limits, virus::VirusEngineLimits{});
}

}  // namespace
}  // namespace virus_tests
