/*
 * Parses a thread count digit by digit; malformed text gives 1.
 */
#include "thread_request.h"

#include "output_split.h"

namespace tf1::model {

unsigned read_thread_request(const char* text) {
    if (!text || !*text) return 1;
    unsigned count = 0;
    for (int i = 0; text[i]; ++i) {
        if (i >= 31 || text[i] < '0' || text[i] > '9') return 1;
        count = count * 10 + static_cast<unsigned>(text[i] - '0');
        // Held at 257, the next step reaches at most 2579, however many digits follow.
        if (count > kMaxThreads) count = kMaxThreads + 1;  // saturates; no overflow
    }
    return count > kMaxThreads ? kMaxThreads : count;
}

}  // namespace tf1::model
