/*
 * Keeps the flags behind seen(): the caller polls ask_for_frame(), frame_drawn() ends the wait,
 * and a poll later than frame_grace after the request marks the frame withheld.
 */
#include "platform/occlusion.h"

namespace valdora::platform {

void Occlusion::set_mapped(bool mapped)
{
    m_mapped = mapped;
    if (mapped)
        m_covered = false;
}

bool Occlusion::ask_for_frame(Clock::time_point now)
{
    if (!m_awaiting_frame) {
        m_awaiting_frame = true;
        m_asked = now;
        return true;
    }
    if (now - m_asked > frame_grace)
        m_frame_withheld = true;
    return false;
}

void Occlusion::frame_drawn()
{
    m_awaiting_frame = false;
    m_frame_withheld = false;
}

}
