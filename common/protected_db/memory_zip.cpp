#include "common/protected_db/memory_zip.h"

#include <libdeflate.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>

namespace common {

namespace {

// The deflate compressor's fastest level; see BuildSingleEntryArchive.
constexpr int kDeflateLevel = 1;

// The file minizip reads or writes: a byte buffer with a position. An archive being read is only
// viewed; one being written grows in `written`.
struct MemoryFile {
  const char* bytes = nullptr;
  uint64_t size = 0;
  std::string* written = nullptr;
  uint64_t position = 0;
};

voidpf ZCALLBACK OpenMemory(voidpf opaque, const void* /*name*/, int /*mode*/) { return opaque; }

uLong ZCALLBACK ReadMemory(voidpf, voidpf stream, void* buffer, uLong size) {
  auto& file = *static_cast<MemoryFile*>(stream);
  if (file.position >= file.size) return 0;
  const uLong count = static_cast<uLong>(std::min<uint64_t>(size, file.size - file.position));
  std::memcpy(buffer, file.bytes + file.position, count);
  file.position += count;
  return count;
}

uLong ZCALLBACK WriteMemory(voidpf, voidpf stream, const void* buffer, uLong size) {
  auto& file = *static_cast<MemoryFile*>(stream);
  if (file.written == nullptr) return 0;
  std::string& output = *file.written;
  if (file.position + size > output.size()) output.resize(file.position + size);
  std::memcpy(output.data() + file.position, buffer, size);
  file.position += size;
  file.bytes = output.data();
  file.size = output.size();
  return size;
}

ZPOS64_T ZCALLBACK TellMemory(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->position; }

long ZCALLBACK SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto& file = *static_cast<MemoryFile*>(stream);
  uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = file.position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = file.size; break;
    default: return -1;
  }
  if (offset > file.size || base > file.size - offset) return -1;
  file.position = base + offset;
  return 0;
}

int ZCALLBACK CloseMemory(voidpf, voidpf) { return 0; }
int ZCALLBACK MemoryError(voidpf, voidpf) { return 0; }

zlib_filefunc64_def MemoryFileFunctions(MemoryFile& file) {
  zlib_filefunc64_def functions{};
  functions.zopen64_file = OpenMemory;
  functions.zread_file = ReadMemory;
  functions.zwrite_file = WriteMemory;
  functions.ztell64_file = TellMemory;
  functions.zseek64_file = SeekMemory;
  functions.zclose_file = CloseMemory;
  functions.zerror_file = MemoryError;
  functions.opaque = &file;
  return functions;
}

// The entry's time stamp: the moment of protection, as archivers record local time.
zip_fileinfo EntryInfoNow() {
  zip_fileinfo info{};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  info.tmz_date.tm_sec = local.tm_sec;
  info.tmz_date.tm_min = local.tm_min;
  info.tmz_date.tm_hour = local.tm_hour;
  info.tmz_date.tm_mday = local.tm_mday;
  info.tmz_date.tm_mon = local.tm_mon;
  info.tmz_date.tm_year = local.tm_year + 1900;
  return info;
}

bool IsDirectoryEntry(const std::string& name, const unz_file_info64& info) {
  constexpr uLong kDosDirectoryAttribute = 0x10;
  return (!name.empty() && (name.back() == '/' || name.back() == '\\')) ||
         (info.uncompressed_size == 0 && (info.external_fa & kDosDirectoryAttribute) != 0);
}

// Whether the entry's content matches the CRC-32 its archive records.
bool MatchesCrc(const std::string& content, const unz_file_info64& info) {
  return libdeflate_crc32(0, content.data(), content.size()) == info.crc;
}

// The current entry's data, or nullopt when it cannot be inflated or differs from the length and
// the CRC-32 the archive records for it. minizip checks the CRC only when the inflated length equals
// the recorded one, so a damaged stream that ends early would pass it: both are compared here.
std::optional<std::string> ReadCurrentEntry(unzFile archive, const unz_file_info64& info) {
  if (unzOpenCurrentFile(archive) != UNZ_OK) return std::nullopt;
  std::string content;
  // The recorded length is within the caller's limit but may still be a lie: grow as data comes.
  constexpr uint64_t kLargestReservation = 256u << 20;
  content.reserve(std::min<uint64_t>(info.uncompressed_size, kLargestReservation));
  constexpr unsigned kChunk = 1u << 20;
  bool intact = true;
  while (intact) {
    const size_t used = content.size();
    const uint64_t left = info.uncompressed_size - std::min<uint64_t>(used, info.uncompressed_size);
    // One byte beyond the recorded length is asked for, so that longer data shows.
    const unsigned wanted = static_cast<unsigned>(std::min<uint64_t>(kChunk, left + 1));
    content.resize(used + wanted);
    const int count = unzReadCurrentFile(archive, content.data() + used, wanted);
    if (count < 0) intact = false;
    content.resize(used + std::max(count, 0));
    if (count <= 0) break;
    if (content.size() > info.uncompressed_size) intact = false;
  }
  if (unzCloseCurrentFile(archive) != UNZ_OK) intact = false;
  if (!intact || content.size() != info.uncompressed_size || !MatchesCrc(content, info)) return std::nullopt;
  return content;
}

// The same for a deflated entry, inflated in one pass into a buffer of its recorded length (which
// the caller holds within its limit) straight from the archive's bytes: an entry whose data would run
// past the archive's end, or a stream that ends short of that length or would run past it, is
// refused as the stepwise read refuses it.
std::optional<std::string> InflateCurrentEntry(unzFile archive, const unz_file_info64& info, std::string_view bytes) {
  int method = 0, level = 0;
  if (unzOpenCurrentFile2(archive, &method, &level, /*raw=*/1) != UNZ_OK) return std::nullopt;
  const ZPOS64_T start = unzGetCurrentFileZStreamPos64(archive);
  const bool inside = start <= bytes.size() && info.compressed_size <= bytes.size() - start;
  if (unzCloseCurrentFile(archive) != UNZ_OK || !inside) return std::nullopt;
  const std::string_view deflated = bytes.substr(static_cast<size_t>(start), static_cast<size_t>(info.compressed_size));
  std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!decompressor) return std::nullopt;
  // With room to grow past its length (a database read into memory takes a few pages more), which
  // the system gives no memory until it is used.
  std::string content;
  content.reserve(static_cast<size_t>(info.uncompressed_size) + kInflatedEntryRoom);
  content.resize(static_cast<size_t>(info.uncompressed_size));
  size_t inflated = 0;
  if (libdeflate_deflate_decompress(decompressor.get(), deflated.data(), deflated.size(), content.data(),
                                    content.size(), &inflated) != LIBDEFLATE_SUCCESS ||
      inflated != content.size() || !MatchesCrc(content, info))
    return std::nullopt;
  return content;
}

}  // namespace

std::optional<std::string> BuildSingleEntryArchive(const std::string& entryName, std::string_view content) {
  // Protecting a database or a quarantined file is bound by its compression. The content is in
  // memory whole, so it is deflated in one pass by a whole-buffer compressor at its fastest level
  // (several times zlib's speed, for a few percent of size), and written as the entry's raw
  // deflated data with its size and CRC: the same archive format, read back by any inflater.
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
      libdeflate_alloc_compressor(kDeflateLevel), libdeflate_free_compressor);
  if (!compressor) return std::nullopt;
  // Left unfilled: the system gives memory to the pages the compressor writes, a fraction of the
  // bound for a database, and not to the rest.
  const size_t bound = libdeflate_deflate_compress_bound(compressor.get(), content.size());
  const std::unique_ptr<char[]> deflatedBuffer(new char[bound]);
  const size_t deflatedSize =
      libdeflate_deflate_compress(compressor.get(), content.data(), content.size(), deflatedBuffer.get(), bound);
  if (deflatedSize == 0) return std::nullopt;  // never for a buffer of the bound's size
  const std::string_view deflated(deflatedBuffer.get(), deflatedSize);
  const uint32_t crc = libdeflate_crc32(0, content.data(), content.size());

  std::string archiveBytes;
  archiveBytes.reserve(deflatedSize + 2 * entryName.size() + 256);
  MemoryFile file;
  file.written = &archiveBytes;
  zlib_filefunc64_def functions = MemoryFileFunctions(file);
  zipFile archive = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &functions);
  if (archive == nullptr) return std::nullopt;
  const zip_fileinfo info = EntryInfoNow();
  const int needsZip64 = content.size() >= std::numeric_limits<uint32_t>::max() ? 1 : 0;
  bool built = zipOpenNewFileInZip2_64(archive, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                       kDeflateLevel, /*raw=*/1, needsZip64) == ZIP_OK;
  constexpr size_t kChunk = 1u << 20;
  for (size_t offset = 0; built && offset < deflated.size(); offset += kChunk) {
    const unsigned length = static_cast<unsigned>(std::min(kChunk, deflated.size() - offset));
    built = zipWriteInFileInZip(archive, deflated.data() + offset, length) == ZIP_OK;
  }
  if (built) built = zipCloseFileInZipRaw64(archive, content.size(), crc) == ZIP_OK;
  if (zipClose(archive, nullptr) != ZIP_OK) built = false;
  if (!built) return std::nullopt;
  return archiveBytes;
}

std::optional<std::string> BuildSingleEntryArchive(const std::string& entryName, const ContentReader& read,
                                                   uint64_t expectedSize, uint64_t* contentSize) {
  std::string archiveBytes;
  MemoryFile file;
  file.written = &archiveBytes;
  zlib_filefunc64_def functions = MemoryFileFunctions(file);
  zipFile archive = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &functions);
  if (archive == nullptr) return std::nullopt;
  z_stream stream{};
  if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    zipClose(archive, nullptr);
    return std::nullopt;
  }
  const zip_fileinfo info = EntryInfoNow();
  // The large form's fields are chosen at the entry's start, as the whole-buffer form chooses them.
  const bool needsZip64 = expectedSize >= std::numeric_limits<uint32_t>::max();
  bool built = zipOpenNewFileInZip2_64(archive, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                       kDeflateLevel, /*raw=*/1, needsZip64 ? 1 : 0) == ZIP_OK;
  constexpr size_t kChunk = 1u << 20;
  const std::unique_ptr<char[]> input(new char[kChunk]);
  const std::unique_ptr<char[]> output(new char[kChunk]);
  uint64_t length = 0;
  uint32_t crc = 0;
  bool ended = false;
  while (built && !ended) {
    const std::optional<size_t> count = read(input.get(), kChunk);
    if (!count) {
      built = false;
      break;
    }
    ended = *count == 0;
    length += *count;
    crc = libdeflate_crc32(crc, input.get(), *count);
    stream.next_in = reinterpret_cast<Bytef*>(input.get());
    stream.avail_in = static_cast<uInt>(*count);
    do {
      stream.next_out = reinterpret_cast<Bytef*>(output.get());
      stream.avail_out = static_cast<uInt>(kChunk);
      const int code = deflate(&stream, ended ? Z_FINISH : Z_NO_FLUSH);
      if (code == Z_STREAM_ERROR) built = false;
      const unsigned produced = static_cast<unsigned>(kChunk - stream.avail_out);
      if (built && produced > 0) built = zipWriteInFileInZip(archive, output.get(), produced) == ZIP_OK;
    } while (built && stream.avail_out == 0);
  }
  deflateEnd(&stream);
  // Content of 4 GiB or more needs the large form's fields from the entry's start.
  if (length >= std::numeric_limits<uint32_t>::max() && !needsZip64) built = false;
  if (built) built = zipCloseFileInZipRaw64(archive, length, crc) == ZIP_OK;
  if (zipClose(archive, nullptr) != ZIP_OK) built = false;
  if (!built) return std::nullopt;
  *contentSize = length;
  return archiveBytes;
}

ArchiveRead ReadArchiveEntries(std::string_view archive, uint64_t maxEntrySize, const ArchiveEntrySink& sink) {
  MemoryFile file;
  file.bytes = archive.data();
  file.size = archive.size();
  zlib_filefunc64_def functions = MemoryFileFunctions(file);
  unzFile reader = unzOpen2_64("", &functions);
  if (reader == nullptr) return ArchiveRead::NotAnArchive;
  ArchiveRead result = ArchiveRead::Read;
  int status = unzGoToFirstFile(reader);
  for (; status == UNZ_OK && result == ArchiveRead::Read; status = unzGoToNextFile(reader)) {
    unz_file_info64 info{};
    char name[1024] = {};
    if (unzGetCurrentFileInfo64(reader, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
      result = ArchiveRead::Damaged;
      break;
    }
    const std::string entryName(name);
    if (IsDirectoryEntry(entryName, info)) continue;
    if (info.uncompressed_size > maxEntrySize) {
      result = ArchiveRead::TooLarge;
      break;
    }
    // A plain deflated entry (as the suite writes them) is inflated in one pass; any other the
    // archive library reads.
    constexpr uLong kEncryptedFlag = 1;
    const bool plainDeflated = info.compression_method == Z_DEFLATED && !(info.flag & kEncryptedFlag);
    if (auto content = plainDeflated ? InflateCurrentEntry(reader, info, archive) : ReadCurrentEntry(reader, info))
      sink(entryName, std::move(*content));
    else
      result = ArchiveRead::Damaged;
  }
  // The directory ends where it says it does; one that breaks off is damaged.
  if (result == ArchiveRead::Read && status != UNZ_OK && status != UNZ_END_OF_LIST_OF_FILE)
    result = ArchiveRead::Damaged;
  unzClose(reader);
  return result;
}

}  // namespace common
