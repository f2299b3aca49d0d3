#include "tools/basetool/input_file.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/basetool/tool_status.h"

namespace twitswat {

void Complain(std::ostream& err, const std::string& path, const std::string& what) {
  err << "msgbase: " << path << ": " << what << "\n";
}

int InputFile::Open(std::ostream& err) {
  // "-" is standard input, a pipe included: it ends when its writer does.
  // It is read as it was given, never reopened by name.
  if (path_ == "-") {
    if (const int e = files_.OpenStandardInput(&file_)) {
      Complain(err, "standard input", std::strerror(e));
      return kToolIoError;
    }
    return kToolOk;
  }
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
  // Opened without waiting, regular files only: a FIFO put in its place
  // since the look is refused too, never waited on.
  if ((e = files_.Open(path_, FileSystem::Mode::kReadRegular, &file_)) != 0) {
    if (e == EINVAL) {
      Complain(err, path_, "not a regular file (msgbase reads regular files only)");
      return kToolBadInput;
    }
    Complain(err, path_, std::strerror(e));
    return kToolIoError;
  }
  return kToolOk;
}

int InputFile::ReadAll(size_t most, std::string* text, std::ostream& err) {
  std::vector<uint8_t> piece(64 * 1024);
  for (;;) {
    size_t got = 0;
    if (const int e = Read(piece.data(), piece.size(), &got)) {
      Complain(err, shown(), std::strerror(e));
      return kToolIoError;
    }
    text->append(reinterpret_cast<const char*>(piece.data()), got);
    if (text->size() > most) {
      Complain(err, shown(), "larger than " + std::to_string(most) + " bytes; not read");
      return kToolBadInput;
    }
    if (got < piece.size()) return kToolOk;
  }
}

}  // namespace twitswat
