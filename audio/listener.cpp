// SPDX-License-Identifier: GPL-3.0-or-later
// Placeholder while the decoding stages are written: copies nothing yet.
#include "listener.h"

#include <utility>

namespace orbisk::audio {

struct Listener::State {
    ListenerOptions options;
    std::vector<HeardTransmission> heard;
};

Listener::Listener(const ListenerOptions& options) : state_(std::make_unique<State>()) {
    state_->options = options;
}
Listener::~Listener() = default;
void Listener::push(std::span<const float>) {}
void Listener::finish() {}
std::vector<HeardTransmission> Listener::take() {
    return std::exchange(state_->heard, {});
}

} // namespace orbisk::audio
