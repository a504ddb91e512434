// What stable id allocation has cost on this thread: the candidates it read
// past keys' first ones to place repeats (one per repeat unless candidates
// collide). Kept so that tests can tell linear work from work that grows
// with every earlier repeat, without a clock.
#pragma once

#include <cstdint>

namespace vux {

uint64_t stable_id_stream_reads();

}  // namespace vux
