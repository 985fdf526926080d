// SPDX-License-Identifier: GPL-3.0-or-later
#include "segmenter.h"

#include <algorithm>

namespace orbisk::audio {

void Segmenter::push(std::span<const EnvelopeFrame> frames, std::vector<Segment>& out) {
    // A frame is taken once kReach frames after it are in; its presence is
    // then the mean over up to kReach frames either side (ahead_ holds them).
    for (const EnvelopeFrame& f : frames) {
        // A switch of signal: the presence is averaged on either side of it
        // apart, lest one signal's presence be lent to the other's frames.
        if (f.switched)
            releaseAll(out);
        ahead_.push_back(f);
        sum_ += f.presence;
        if (ahead_.size() > aheadFirst_ + kReach)
            release(out);
    }
}

void Segmenter::release(std::vector<Segment>& out) {
    EnvelopeFrame taken = ahead_[aheadFirst_];
    taken.presence = static_cast<float>(sum_ / double(ahead_.size()));
    take(taken, out);
    ++aheadFirst_;
    if (aheadFirst_ > static_cast<std::size_t>(kReach)) {
        sum_ -= ahead_.front().presence;
        ahead_.pop_front();
        --aheadFirst_;
    }
}

void Segmenter::take(const EnvelopeFrame& f, std::vector<Segment>& out) {
    {
        // What came before a switch is another signal's. The signal
        // switched to may have been keyed before it: a transmission that
        // opens soon after begins cut.
        if (f.switched) {
            if (open_)
                close(held_.size(), true, out);
            startsCut_ = true;
            heldFirst_ += static_cast<std::int64_t>(held_.size());
            held_.clear();
        }
        held_.push_back(f);
        const std::size_t i = held_.size() - 1;
        if (f.presence >= clearer_ * (open_ ? kStillPresent : kPresent)) {
            if (!open_) {
                // Keep kPad frames before the first active one.
                const std::size_t drop = i > static_cast<std::size_t>(kPad) ? i - kPad : 0;
                held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(drop));
                heldFirst_ += static_cast<std::int64_t>(drop);
                open_ = true;
            }
            lastActive_ = held_.size() - 1;
            return;
        }
        if (!open_) {
            if (held_.size() > static_cast<std::size_t>(2 * kPad)) {
                const std::size_t drop = held_.size() - kPad;
                held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(drop));
                heldFirst_ += static_cast<std::int64_t>(drop);
                // Quiet this long since a switch: what opens next begins
                // afresh.
                startsCut_ = false;
            }
            return;
        }
        if (i - lastActive_ >= static_cast<std::size_t>(kEndQuiet))
            close(lastActive_ + kPad + 1, false, out);
        else if (held_.size() >= static_cast<std::size_t>(kMaxFrames)) {
            // Too long: cut at the quietest second of the last minute.
            std::size_t cut = held_.size() - 1;
            float lowest = 1e30F;
            for (std::size_t j = held_.size() - 200 * 60; j + 200 < held_.size(); j += 20) {
                float sum = 0;
                for (std::size_t k = j; k < j + 200; ++k)
                    sum += held_[k].presence;
                if (sum < lowest) {
                    lowest = sum;
                    cut = j + 100;
                }
            }
            close(cut, false, out);
        }
    }
}

void Segmenter::releaseAll(std::vector<Segment>& out) {
    while (aheadFirst_ < ahead_.size())
        release(out);
    ahead_.clear();
    aheadFirst_ = 0;
    sum_ = 0;
}

void Segmenter::finish(std::vector<Segment>& out) {
    releaseAll(out);
    if (open_)
        close(held_.size(), true, out);
    held_.clear();
}

void Segmenter::close(std::size_t end, bool atEnd, std::vector<Segment>& out) {
    end = std::min(end, held_.size());
    Segment s;
    s.firstFrame = heldFirst_;
    s.atStart = heldFirst_ == 0 || startsCut_;
    startsCut_ = false;
    s.atEnd = atEnd;
    s.level.reserve(end);
    s.tone.reserve(end);
    s.baseband.reserve(end);
    s.crowded.reserve(end);
    for (std::size_t i = 0; i < end; ++i) {
        s.level.push_back(held_[i].level);
        s.tone.push_back(held_[i].toneHz);
        s.baseband.push_back(held_[i].baseband);
        s.crowded.push_back(held_[i].crowded);
    }
    out.push_back(std::move(s));
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(end));
    heldFirst_ += static_cast<std::int64_t>(end);
    open_ = false;
    for (std::size_t i = 0; i < held_.size(); ++i) {
        if (held_[i].presence >= clearer_ * kPresent) {
            open_ = true;
            lastActive_ = i;
        }
    }
}

} // namespace orbisk::audio
