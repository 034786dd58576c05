/*
 * Hands the raw bytes of each non-empty batch to Tee::pass().
 */
#include "tee_sink.h"

namespace vantor {

void TeeSink::take(const PacketBatch& batch) {
    if (!batch.bytes.empty())
        tee_->pass(batch.bytes);
}

}  // namespace vantor
