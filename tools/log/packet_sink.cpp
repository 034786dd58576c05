#include "packet_sink.h"

namespace vantor {

PacketSink::~PacketSink() = default;

}  // namespace vantor
