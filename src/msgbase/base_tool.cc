#include "msgbase/base_tool.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "msgbase/base_text.h"
#include "twits/list_reader.h"

namespace twitswat {
namespace {

constexpr const char* kUsage =
    "usage: msgbase make [--force] DESCRIPTION MSGHDR.BBS\n"
    "       msgbase list MSGHDR.BBS\n"
    "       msgbase preview MSGHDR.BBS TWITSWAT.LST\n";

// Headers are read and written this many at a time (65,450 bytes).
constexpr size_t kRecordsPerBlock = 350;
constexpr size_t kBlockBytes = kRecordsPerBlock * msghdr::kSize;

void Complain(std::ostream& err, const std::string& path, const std::string& what) {
  err << "msgbase: " << path << ": " << what << "\n";
}

// A regular file open for reading; closed when it goes.
class InputFile {
 public:
  InputFile(FileSystem& files, const std::string& path) : files_(files), path_(path) {}
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() {
    if (handle_ >= 0) files_.Close(handle_);
  }

  // kToolOk, or the status after the message. Anything but a regular file
  // is refused before it is opened: a device or a pipe may never end, and
  // opening a FIFO may wait for ever.
  int Open(std::ostream& err) {
    FileSystem::Kind kind;
    int e = files_.Stat(path_, &kind);
    if (e == 0 && kind == FileSystem::Kind::kMissing) e = ENOENT;
    if (e == 0 && kind == FileSystem::Kind::kDirectory) e = EISDIR;
    if (e != 0) {
      Complain(err, path_, std::strerror(e));
      return kToolIoError;
    }
    if (kind != FileSystem::Kind::kFile) {
      Complain(err, path_, "not a regular file (msgbase reads regular files only)");
      return kToolBadInput;
    }
    if ((e = files_.Open(path_, FileSystem::Mode::kRead, &handle_)) != 0) {
      handle_ = -1;
      Complain(err, path_, std::strerror(e));
      return kToolIoError;
    }
    return kToolOk;
  }

  // Up to `n` bytes; fewer only at the end of the file. 0 or the errno.
  int Read(uint8_t* buf, size_t n, size_t* got) { return files_.Read(handle_, buf, n, got); }
  const std::string& path() const { return path_; }

 private:
  FileSystem& files_;
  std::string path_;
  int handle_ = -1;
};

void ReportTail(const std::string& path, uint64_t records, uint64_t tail, std::ostream& err) {
  err << "msgbase: " << path << ": incomplete last record (" << tail << " of " << msghdr::kSize
      << " bytes at offset " << records * msghdr::kSize << "); a run stops there with error 100\n";
}

// Hands every whole header of `base` to `each(index, header)`, a block at a
// time, until the end of the file or until `out` fails. kToolOk; or
// kToolBadInput with `*tail` set to the size of an incomplete last record,
// for the caller to report; or the status after the message. `*records` is
// how many were handed over.
template <typename Each>
int ForEachHeader(InputFile& base, std::ostream& out, std::ostream& err, uint64_t* records,
                  uint64_t* tail, Each each) {
  std::vector<uint8_t> block(kBlockBytes);
  MSGHDRRECORD h;
  *records = 0;
  for (;;) {
    size_t got = 0;
    if (int e = base.Read(block.data(), block.size(), &got)) {
      Complain(err, base.path(), std::strerror(e));
      return kToolIoError;
    }
    for (size_t at = 0; at + msghdr::kSize <= got; at += msghdr::kSize) {
      std::memcpy(h.bytes.data(), block.data() + at, msghdr::kSize);
      each(*records, h);
      ++*records;
    }
    // A closed standard output ends the work; main reports it.
    if (!out) return kToolIoError;
    if (got == block.size()) continue;
    *tail = got % msghdr::kSize;
    return *tail != 0 ? kToolBadInput : kToolOk;
  }
}

int ReadWholeFile(FileSystem& files, const std::string& path, std::string* bytes,
                  std::ostream& err) {
  InputFile in(files, path);
  if (int status = in.Open(err)) return status;
  bytes->clear();
  uint8_t buf[1 << 16];
  for (;;) {
    size_t got = 0;
    if (int e = in.Read(buf, sizeof buf, &got)) {
      Complain(err, path, std::strerror(e));
      return kToolIoError;
    }
    bytes->append(reinterpret_cast<const char*>(buf), got);
    if (got < sizeof buf) return kToolOk;
  }
}

// Writes `headers` to a new file beside `base_path` and renames it over
// `base_path` once it is whole and durable; on any failure the new file
// goes again and `base_path` is as it was.
int WriteBase(FileSystem& files, const std::string& base_path,
              const std::vector<MSGHDRRECORD>& headers, bool replace, std::ostream& err) {
  std::string temp;
  int handle = -1;
  int e = EEXIST;
  for (int attempt = 0; attempt < 100 && e == EEXIST; ++attempt) {
    temp = base_path + ".msgbase-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    e = files.Open(temp, FileSystem::Mode::kCreateNew, &handle);
  }
  if (e != 0) {
    Complain(err, base_path, std::string(std::strerror(e)) + " (making the new file; nothing changed)");
    return kToolIoError;
  }
  std::vector<uint8_t> block;
  block.reserve(kBlockBytes);
  for (size_t i = 0; i < headers.size() && e == 0; i += kRecordsPerBlock) {
    block.clear();
    for (size_t k = i; k < headers.size() && k < i + kRecordsPerBlock; ++k)
      block.insert(block.end(), headers[k].bytes.begin(), headers[k].bytes.end());
    e = files.Write(handle, block.data(), block.size());
  }
  if (e == 0) e = files.Sync(handle);
  const int closed = files.Close(handle);
  if (e == 0) e = closed;
  if (e == 0) e = files.Rename(temp, base_path, replace);
  if (e == 0) return kToolOk;
  files.Remove(temp);
  if (e == EEXIST && !replace) {
    Complain(err, base_path, "appeared meanwhile; not replaced (give --force to replace it)");
    return kToolBadInput;
  }
  Complain(err, base_path, std::string(std::strerror(e)) + " (writing the new file; nothing changed)");
  return kToolIoError;
}

int Make(FileSystem& files, const std::string& description_path, const std::string& base_path,
         bool replace, std::ostream& err) {
  std::string text;
  if (int status = ReadWholeFile(files, description_path, &text, err)) return status;
  std::vector<MSGHDRRECORD> headers;
  std::string error;
  if (!base_text::ParseDescription(text, &headers, &error)) {
    Complain(err, description_path, error);
    return kToolBadInput;
  }
  FileSystem::Kind kind;
  if (int e = files.Stat(base_path, &kind)) {
    Complain(err, base_path, std::strerror(e));
    return kToolIoError;
  }
  if (kind == FileSystem::Kind::kDirectory) {
    Complain(err, base_path, std::strerror(EISDIR));
    return kToolIoError;
  }
  if (kind == FileSystem::Kind::kOther) {
    Complain(err, base_path, "not a regular file; msgbase replaces regular files only");
    return kToolBadInput;
  }
  if (kind == FileSystem::Kind::kFile && !replace) {
    Complain(err, base_path, "exists; not replaced (give --force to replace it)");
    return kToolBadInput;
  }
  return WriteBase(files, base_path, headers, replace, err);
}

int List(FileSystem& files, const std::string& base_path, std::ostream& out, std::ostream& err) {
  InputFile base(files, base_path);
  if (int status = base.Open(err)) return status;
  uint64_t records = 0, tail = 0;
  const int status =
      ForEachHeader(base, out, err, &records, &tail, [&](uint64_t index, const MSGHDRRECORD& h) {
        out << base_text::ListingLine(index, h) << "\n";
      });
  if (tail != 0) ReportTail(base_path, records, tail, err);
  return status;
}

// Loads the list as a run does, while the check watches its bytes go by.
// kToolOk, or the status after the message.
int LoadListFile(InputFile& in, base_text::LoadedList* list,
                 base_text::ListTextCheck* check, std::ostream& err) {
  int read_error = 0;
  ListReader reader([&](uint8_t* buf, size_t n) -> size_t {
    size_t got = 0;
    if (read_error != 0) return 0;
    if ((read_error = in.Read(buf, n, &got)) != 0) return 0;
    check->Feed(buf, got);
    return got;
  });
  base_text::LoadList(reader, list);
  if (read_error != 0) {
    Complain(err, in.path(), std::strerror(read_error));
    return kToolIoError;
  }
  return kToolOk;
}

int Preview(FileSystem& files, const std::string& base_path, const std::string& list_path,
            std::ostream& out, std::ostream& err) {
  InputFile base(files, base_path), list_file(files, list_path);
  if (int status = base.Open(err)) return status;
  if (int status = list_file.Open(err)) return status;
  base_text::LoadedList list;
  base_text::ListTextCheck check;
  if (int status = LoadListFile(list_file, &list, &check, err)) return status;
  // The list is still previewed: the warnings say why it may match less
  // than meant.
  for (const std::string& warning : check.Warnings()) Complain(err, list_path, warning);
  if (list.no_memory) {
    Complain(err, list_path, "not enough memory to load the list");
    return kToolIoError;
  }
  if (list.duplicate) {
    Complain(err, list_path,
             "duplicate name \"" + base_text::VisibleText(list.duplicate_name) +
                 "\"; a run stops before the scan and marks nothing");
    return kToolBadInput;
  }
  uint64_t records = 0, marked = 0, tail = 0;
  const int status =
      ForEachHeader(base, out, err, &records, &tail, [&](uint64_t index, const MSGHDRRECORD& h) {
        if (!base_text::WouldMark(h, list)) return;
        ++marked;
        out << base_text::ListingLine(index, h) << "\n";
      });
  if (status == kToolIoError) return status;
  out << marked << " of " << records << " header(s) would be marked.\n";
  if (tail != 0) {
    out.flush();  // the complaint comes after the count, on a terminal too
    ReportTail(base_path, records, tail, err);
  }
  return status;
}

int Dispatch(FileSystem& files, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err) {
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
    out << kUsage;
    return kToolOk;
  }
  if (args.size() == 3 && args[0] == "make") return Make(files, args[1], args[2], false, err);
  if (args.size() == 4 && args[0] == "make" && args[1] == "--force")
    return Make(files, args[2], args[3], true, err);
  if (args.size() == 2 && args[0] == "list") return List(files, args[1], out, err);
  if (args.size() == 3 && args[0] == "preview") return Preview(files, args[1], args[2], out, err);
  err << kUsage;
  return kToolBadInput;
}

}  // namespace

int MsgbaseTool(FileSystem& files, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err) {
  try {
    return Dispatch(files, args, out, err);
  } catch (const std::bad_alloc&) {
    err << "msgbase: out of memory\n";
  } catch (const std::exception& e) {
    err << "msgbase: " << e.what() << "\n";
  }
  return kToolIoError;
}

}  // namespace twitswat
