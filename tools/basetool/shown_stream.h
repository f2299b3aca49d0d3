// The tool's output and error streams as a terminal may be handed them:
// every byte written goes through ShownBytes (platform/values/shown_text.h),
// so a control byte from a file's name, a description or a list is shown as
// \xHH wherever a message carries it; line ends stay line ends.
#ifndef TWITSWAT_TOOLS_BASETOOL_SHOWN_STREAM_H_
#define TWITSWAT_TOOLS_BASETOOL_SHOWN_STREAM_H_

#include <ostream>
#include <streambuf>
#include <string_view>

#include "platform/values/shown_text.h"

namespace twitswat {

class ShownStreamBuf : public std::streambuf {
 public:
  explicit ShownStreamBuf(std::ostream& inner) : inner_(inner), shown_(/*keep_line_ends=*/true) {}
  ShownStreamBuf(const ShownStreamBuf&) = delete;
  ShownStreamBuf& operator=(const ShownStreamBuf&) = delete;
  // A character begun and never ended is shown escaped.
  ~ShownStreamBuf() override { Finish(); }

  void Finish() {
    shown_.Finish([this](std::string_view piece) { Put(piece); });
    inner_.flush();
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    shown_.Feed(static_cast<uint8_t>(traits_type::to_char_type(c)),
                [this](std::string_view piece) { Put(piece); });
    return inner_ ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const auto put = [this](std::string_view piece) { Put(piece); };
    for (std::streamsize i = 0; i < n; ++i) shown_.Feed(static_cast<uint8_t>(s[i]), put);
    return inner_ ? n : 0;
  }
  int sync() override {
    inner_.flush();
    return inner_ ? 0 : -1;
  }

 private:
  void Put(std::string_view piece) {
    inner_.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }

  std::ostream& inner_;
  ShownBytes shown_;
};

// An output stream over another that shows control bytes as \xHH.
class ShownStream : public std::ostream {
 public:
  explicit ShownStream(std::ostream& inner) : std::ostream(nullptr), buf_(inner) { rdbuf(&buf_); }

 private:
  ShownStreamBuf buf_;
};

}  // namespace twitswat

#endif  // TWITSWAT_TOOLS_BASETOOL_SHOWN_STREAM_H_
