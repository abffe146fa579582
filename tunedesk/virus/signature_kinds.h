#pragma once
// The signature kinds of the virus_info rows: which engine database kind a row's type and mode
// name, the file extension the engine knows that kind by, and the rows of a kind that cannot take
// effect.
#include <optional>
#include <string>
#include <string_view>

namespace virus {

enum class SignatureKind {
  Body,                 // type 0: "name=hex"                                  (.db)
  Extended,             // type 2, mode 0                                      (.ndb)
  ExtendedSecond,       // type 2, any other mode                              (.sdb)
  FileMd5,              // type 4, mode 0                                      (.hdb)
  SectionMd5,           // type 4, mode 1                                      (.mdb)
  FalsePositiveMd5,     // type 4, mode 2                                      (.fp)
  ZipMetadata,          // type 5, mode 1                                      (.zmd)
  RarMetadata,          // type 5, any other mode                              (.rmd)
  ModuleConfiguration,  // type 6                                              (.cfg)
  FileTypeMagic,        // type 7                                              (.ftm)
  IgnoreList,           // type 8: "database:line:name"                        (.ign)
};

// The kind of a row; nullopt for a type that names none (1, 3, 9 and above, negative, and type 4
// with a mode other than 0, 1 and 2).
std::optional<SignatureKind> SignatureKindOf(int type, int mode);

// True for the kinds whose rows name something to find (body, hash and archive-metadata
// signatures); false for the rows that only tune the engine (configuration, file types, ignore
// and false-positive lists).
bool DetectsFiles(SignatureKind kind);

// The extension the engine picks its parser by, with the dot (".ndb").
std::string_view DatabaseExtension(SignatureKind kind);

// Every row is loaded as line 1 of a database named "", and an ignore row matches a signature by
// database name, line and virus name: so only an ignore row naming database "" and line 1 can take
// effect. The engine no longer compares the first two fields itself.
bool IgnoreRowCanTakeEffect(std::string_view signature);

}  // namespace virus
