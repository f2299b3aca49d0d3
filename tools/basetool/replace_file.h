// How the tool replaces a file (a header file, a list) without ever
// leaving half of one: the new content goes to a new file beside the
// target, is made durable, and is renamed over the target, and the
// directory entry is made durable too. A symbolic link stays a link: the
// file it names is the one replaced.
#ifndef TWITSWAT_TOOLS_BASETOOL_REPLACE_FILE_H_
#define TWITSWAT_TOOLS_BASETOOL_REPLACE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "platform/host/host.h"

namespace twitswat {

// All `n` bytes to `file`: 0 or the errno. The tool has no break and no
// screen to draw, so an interrupted write just goes on from where it
// stopped.
int WriteWhole(File& file, const uint8_t* buf, size_t n);

// The file that replacing `path` replaces: `path` itself when nothing is
// there yet, else the file it names with every link followed, where the
// link and the file both belong to `acting`, the user the tool runs as. A
// link of another user's, or to another user's file, is itself replaced
// by the new file and the file it named left alone (said on `err`): a link
// planted in the board directory never makes the tool replace a file of
// someone else's. `*facts` says what is replaced (kind kMissing when
// nothing). A directory or a device is refused. kToolOk, or the status
// after the message.
int ReplacementTarget(FileSystem& files, uint32_t acting, const std::string& path,
                      FileSystem::Facts* facts, std::string* target, std::ostream& err);

// Writes the new content into the file it is given: 0 or the errno of a
// failed write. When the content itself fails (a bad description, a read
// error), it says so on its own and leaves a tool status in `*status`.
using WriteContent = std::function<int(File& file, int* status)>;

// Replaces `target` with what `write` writes, the new file given the owner
// and mode of `like` when there is one, on its descriptor; where they
// cannot be given (the user is not root), it is the user's, without
// set-id bits, and that is said on `err`. A new file with nothing to be
// like is 0640, of its directory's group (FileSystem::Mode::kCreateNew). `replace` false: a file that
// appeared at `target` meanwhile is not replaced. On any failure before the
// rename the new file goes again and `target` is as it was. Messages name
// `shown`, the file as the user gave it. kToolOk, or the status after the
// message.
int ReplaceBeside(FileSystem& files, const std::string& shown, const std::string& target,
                  bool replace, const FileSystem::Facts* like, const WriteContent& write,
                  std::ostream& err);

}  // namespace twitswat

#endif  // TWITSWAT_TOOLS_BASETOOL_REPLACE_FILE_H_
