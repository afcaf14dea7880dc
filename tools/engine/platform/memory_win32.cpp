#include "platform/memory.h"

namespace tf1::engine::platform {

// The C runtime's heap is left as it is.
void keep_freed_memory() {}

}  // namespace tf1::engine::platform
