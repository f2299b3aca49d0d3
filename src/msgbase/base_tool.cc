#include "msgbase/base_tool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "msgbase/base_text.h"

namespace twitswat {
namespace {

constexpr const char* kUsage =
    "usage: msgbase make DESCRIPTION MSGHDR.BBS\n"
    "       msgbase list MSGHDR.BBS\n"
    "       msgbase preview MSGHDR.BBS TWITSWAT.LST\n";

bool ReadWholeFile(const std::string& path, std::string* bytes, std::ostream& err) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err << "msgbase: " << path << ": " << std::strerror(errno) << "\n";
    return false;
  }
  bytes->clear();
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err << "msgbase: " << path << ": " << std::strerror(errno) << "\n";
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, std::ostream& err) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool ok = fd >= 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      ok = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (fd >= 0 && ::close(fd) != 0 && ok) ok = false;
  if (!ok) err << "msgbase: " << path << ": " << std::strerror(errno) << "\n";
  return ok;
}

void ReportTail(const std::string& path, size_t size, std::ostream& err) {
  err << "msgbase: " << path << ": incomplete last record (" << size % msghdr::kSize
      << " of " << msghdr::kSize << " bytes at offset " << size - size % msghdr::kSize
      << "); a run stops there with error 100\n";
}

int Make(const std::string& description_path, const std::string& base_path, std::ostream& err) {
  std::string text;
  if (!ReadWholeFile(description_path, &text, err)) return kToolIoError;
  std::vector<MSGHDRRECORD> headers;
  std::string error;
  if (!base_text::ParseDescription(text, &headers, &error)) {
    err << "msgbase: " << description_path << ": " << error << "\n";
    return kToolBadInput;
  }
  std::string bytes;
  bytes.reserve(headers.size() * msghdr::kSize);
  for (const MSGHDRRECORD& h : headers)
    bytes.append(reinterpret_cast<const char*>(h.bytes.data()), msghdr::kSize);
  return WriteWholeFile(base_path, bytes, err) ? kToolOk : kToolIoError;
}

int List(const std::string& base_path, std::ostream& out, std::ostream& err) {
  std::string bytes;
  if (!ReadWholeFile(base_path, &bytes, err)) return kToolIoError;
  MSGHDRRECORD h;
  const size_t records = bytes.size() / msghdr::kSize;
  for (size_t i = 0; i < records; ++i) {
    std::memcpy(h.bytes.data(), bytes.data() + i * msghdr::kSize, msghdr::kSize);
    out << base_text::ListingLine(i, h) << "\n";
  }
  if (bytes.size() % msghdr::kSize != 0) {
    ReportTail(base_path, bytes.size(), err);
    return kToolBadInput;
  }
  return kToolOk;
}

int Preview(const std::string& base_path, const std::string& list_path, std::ostream& out,
            std::ostream& err) {
  std::string headers, list_bytes;
  if (!ReadWholeFile(base_path, &headers, err) || !ReadWholeFile(list_path, &list_bytes, err))
    return kToolIoError;
  base_text::LoadedList list;
  base_text::LoadList(list_bytes, &list);
  if (list.duplicate) {
    err << "msgbase: " << list_path << ": duplicate name \""
        << base_text::VisibleText(list.duplicate_name)
        << "\"; a run stops before the scan and marks nothing\n";
    return kToolBadInput;
  }
  if (list.no_memory) {
    err << "msgbase: " << list_path << ": not enough memory to load the list\n";
    return kToolIoError;
  }
  base_text::Preview p = base_text::PreviewRun(headers, list);
  for (const std::string& line : p.lines) out << line << "\n";
  out << p.marked << " of " << p.records << " header(s) would be marked.\n";
  if (p.incomplete_tail) {
    ReportTail(base_path, headers.size(), err);
    return kToolBadInput;
  }
  return kToolOk;
}

}  // namespace

int MsgbaseTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
    out << kUsage;
    return kToolOk;
  }
  if (args.size() == 3 && args[0] == "make") return Make(args[1], args[2], err);
  if (args.size() == 2 && args[0] == "list") return List(args[1], out, err);
  if (args.size() == 3 && args[0] == "preview") return Preview(args[1], args[2], out, err);
  err << kUsage;
  return kToolBadInput;
}

}  // namespace twitswat
