#include "tools/msgbase/base_tool.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_file.h"
#include "tools/msgbase/base_text.h"
#include "tools/msgbase/list_text_check.h"
#include "twits/list_reader.h"

namespace twitswat {
namespace {

constexpr const char* kUsage =
    "usage: msgbase make [--force] DESCRIPTION MSGHDR.BBS\n"
    "       msgbase list MSGHDR.BBS\n"
    "       msgbase preview MSGHDR.BBS TWITSWAT.LST\n";

// Headers are written as many at a time as they are read.
constexpr size_t kBlockBytes = base_text::kRecordsPerBlock * msghdr::kSize;
// A description is read this many bytes at a time.
constexpr size_t kDescriptionPiece = 16 * 1024;

void Complain(std::ostream& err, const std::string& path, const std::string& what) {
  err << "msgbase: " << path << ": " << what << "\n";
}

// A regular file open for reading; closed when it goes.
class InputFile {
 public:
  InputFile(FileSystem& files, const std::string& path) : files_(files), path_(path) {}
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // kToolOk, or the status after the message. Anything but a regular file
  // is refused before it is opened: a device or a pipe may never end, and
  // opening a FIFO may wait for ever.
  int Open(std::ostream& err) {
    FileSystem::Kind kind;
    int e = files_.Stat(path_, &kind);
    if (e == 0 && kind == FileSystem::Kind::kMissing) e = ENOENT;
    if (e != 0) {
      Complain(err, path_, std::strerror(e));
      return kToolIoError;
    }
    if (kind != FileSystem::Kind::kFile) {  // a directory, a device, a FIFO
      Complain(err, path_, "not a regular file (msgbase reads regular files only)");
      return kToolBadInput;
    }
    if ((e = files_.Open(path_, FileSystem::Mode::kRead, &file_)) != 0) {
      Complain(err, path_, std::strerror(e));
      return kToolIoError;
    }
    return kToolOk;
  }

  // Up to `n` bytes; fewer only at the end of the file. 0 or the errno.
  int Read(uint8_t* buf, size_t n, size_t* got) { return file_->Read(buf, n, got); }
  const std::string& path() const { return path_; }

 private:
  FileSystem& files_;
  std::string path_;
  std::unique_ptr<File> file_;
};

void ReportTail(const std::string& path, uint64_t records, uint64_t tail, std::ostream& err) {
  err << "msgbase: " << path << ": incomplete last record (" << tail << " of " << msghdr::kSize
      << " bytes at offset " << records * msghdr::kSize << "); a run stops there with error 100\n";
}

// What a scan of `base` came to as the tool's status: kToolOk; or
// kToolBadInput with `*tail` set to the size of an incomplete last record,
// for the caller to report; or kToolIoError, after the message for a
// failed read (a closed standard output is reported by main). `*records`
// is how many headers were handed over.
int StatusOf(const base_text::HeaderScan& scan, const InputFile& base, std::ostream& err,
             uint64_t* records, uint64_t* tail) {
  *records = scan.records;
  if (scan.read_error != 0) {
    Complain(err, base.path(), std::strerror(scan.read_error));
    return kToolIoError;
  }
  if (scan.stopped) return kToolIoError;
  *tail = scan.tail;
  return scan.tail != 0 ? kToolBadInput : kToolOk;
}

// Reads `base` for ForEachHeader; a closed standard output ends the work.
auto ReadOf(InputFile& base) {
  return [&base](uint8_t* buf, size_t n, size_t* got) { return base.Read(buf, n, got); };
}
auto WhileWriting(std::ostream& out) {
  return [&out] { return static_cast<bool>(out); };
}

// The directory a path's file is in.
// Reads the description a piece at a time and writes its headers to a new
// file beside `target`, renamed over `target` once it is whole and durable,
// and the directory entry then made durable too. On any failure before the
// rename the new file goes again and `target` is as it was. Messages name
// `shown`, the header file as the user gave it.
int WriteBase(FileSystem& files, InputFile& description, const std::string& shown,
              const std::string& target, bool replace, std::ostream& err) {
  std::string temp;
  std::unique_ptr<File> file;
  int e = EEXIST;
  for (int attempt = 0; attempt < 100 && e == EEXIST; ++attempt) {
    temp = target + ".msgbase-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    e = files.Open(temp, FileSystem::Mode::kCreateNew, &file);
  }
  if (e != 0) {
    Complain(err, shown, std::string(std::strerror(e)) + " (making the new file; nothing changed)");
    return kToolIoError;
  }
  base_text::DescriptionParser parser;
  std::vector<MSGHDRRECORD> headers;
  std::vector<uint8_t> block;
  block.reserve(kBlockBytes);
  std::vector<char> piece(kDescriptionPiece);
  int read_error = 0;
  std::string bad;  // the description's error
  for (bool ended = false; e == 0 && !ended;) {
    size_t got = 0;
    read_error = description.Read(reinterpret_cast<uint8_t*>(piece.data()), piece.size(), &got);
    if (read_error != 0) break;
    ended = got < piece.size();
    if (!parser.Feed(std::string_view(piece.data(), got), &headers, &bad) ||
        (ended && !parser.Finish(&headers, &bad)))
      break;
    for (const MSGHDRRECORD& h : headers) {
      block.insert(block.end(), h.bytes.begin(), h.bytes.end());
      if (block.size() == kBlockBytes) {
        e = file->Write(block.data(), block.size());
        block.clear();
        if (e != 0) break;
      }
    }
    headers.clear();
  }
  const bool described = read_error == 0 && bad.empty();
  if (e == 0 && described && !block.empty()) e = file->Write(block.data(), block.size());
  if (e == 0 && described) e = file->Sync();
  const int closed = file->Close();
  if (e == 0) e = closed;
  if (e == 0 && described) e = files.Rename(temp, target, replace);
  if (e == 0 && described) {
    const int synced = files.SyncDirectory(DirectoryOf(target));
    if (synced == 0 || SyncDirectoryPassedOver(synced)) return kToolOk;
    Complain(err, shown, std::string(std::strerror(synced)) +
                             " (making its directory entry durable; the new file is in place)");
    return kToolIoError;
  }
  files.Remove(temp);
  if (read_error != 0) {
    Complain(err, description.path(), std::strerror(read_error));
    return kToolIoError;
  }
  if (!bad.empty()) {
    Complain(err, description.path(), bad);
    return kToolBadInput;
  }
  if (e == EEXIST && !replace) {
    Complain(err, shown, "appeared meanwhile; not replaced (give --force to replace it)");
    return kToolBadInput;
  }
  Complain(err, shown, std::string(std::strerror(e)) + " (writing the new file; nothing changed)");
  return kToolIoError;
}

int Make(FileSystem& files, const std::string& description_path, const std::string& base_path,
         bool replace, std::ostream& err) {
  InputFile description(files, description_path);
  if (int status = description.Open(err)) return status;
  FileSystem::Kind kind;
  if (int e = files.Stat(base_path, &kind)) {
    Complain(err, base_path, std::strerror(e));
    return kToolIoError;
  }
  if (kind == FileSystem::Kind::kDirectory || kind == FileSystem::Kind::kOther) {
    Complain(err, base_path, "not a regular file; msgbase replaces regular files only");
    return kToolBadInput;
  }
  if (kind == FileSystem::Kind::kFile && !replace) {
    Complain(err, base_path, "exists; not replaced (give --force to replace it)");
    return kToolBadInput;
  }
  // A symbolic link stays as it is: the file it names is the one replaced,
  // through a new file beside that file.
  std::string target = base_path;
  if (kind == FileSystem::Kind::kFile) {
    if (int e = files.RealPath(base_path, &target)) {
      Complain(err, base_path, std::strerror(e));
      return kToolIoError;
    }
  }
  return WriteBase(files, description, base_path, target, replace, err);
}

int List(FileSystem& files, const std::string& base_path, std::ostream& out, std::ostream& err) {
  InputFile base(files, base_path);
  if (int status = base.Open(err)) return status;
  uint64_t records = 0, tail = 0;
  const int status = StatusOf(
      base_text::ForEachHeader(ReadOf(base), WhileWriting(out),
                               [&](uint64_t index, const MSGHDRRECORD& h) {
                                 out << base_text::ListingLine(index, h) << "\n";
                               }),
      base, err, &records, &tail);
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
  uint64_t records = 0, tail = 0;
  const base_text::Preview preview =
      base_text::PreviewRun(ReadOf(base), WhileWriting(out), list,
                            [&out](const std::string& line) { out << line << "\n"; });
  const int status = StatusOf(preview, base, err, &records, &tail);
  if (status == kToolIoError) return status;
  out << preview.marked << " of " << records << " header(s) would be marked.\n";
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
