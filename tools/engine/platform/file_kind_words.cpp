// What a file kind is called in a message: the same words on every system.
#include "platform/files.h"

namespace tf1::engine::platform {

const char* file_kind_words(FileKind kind) {
    switch (kind) {
        case FileKind::missing:
        case FileKind::regular: return "";
        case FileKind::pipe: return "a FIFO";
        case FileKind::directory: return "a directory";
        case FileKind::character_device: return "a character device";
        case FileKind::block_device: return "a block device";
        case FileKind::socket: return "a socket";
        case FileKind::other: return "not a regular file";
    }
    return "";
}

}  // namespace tf1::engine::platform
