// The tool's input files and its one-line messages: a regular file (or
// standard input, "-") opened for reading, refused before it is opened
// when it is anything else, since a device or a pipe may never end and
// opening a FIFO may wait for ever.
#ifndef TWITSWAT_TOOLS_BASETOOL_INPUT_FILE_H_
#define TWITSWAT_TOOLS_BASETOOL_INPUT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "platform/host/host.h"

namespace twitswat {

// "msgbase: PATH: WHAT", one line on `err`.
void Complain(std::ostream& err, const std::string& path, const std::string& what);

class InputFile {
 public:
  InputFile(FileSystem& files, const std::string& path) : files_(files), path_(path) {}
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // kToolOk, or the status after the message.
  int Open(std::ostream& err);
  // Up to `n` bytes; fewer only at the end of the file. 0 or the errno.
  int Read(uint8_t* buf, size_t n, size_t* got) { return file_->Read(buf, n, got); }
  // The whole file, up to `most` bytes: kToolOk, or the status after the
  // message (a read error, a file larger than `most`).
  int ReadAll(size_t most, std::string* text, std::ostream& err);
  const std::string& path() const { return path_; }
  // The file as messages name it.
  std::string shown() const { return path_ == "-" ? "standard input" : path_; }

 private:
  FileSystem& files_;
  std::string path_;
  std::unique_ptr<File> file_;
};

}  // namespace twitswat

#endif  // TWITSWAT_TOOLS_BASETOOL_INPUT_FILE_H_
