/*
 * Maps each seek key to the same step size, signed by direction.
 */
#include "player/seek_keys.h"

#include "player/window_layout.h"

int seekKeyStep(SeekKey key) {
    switch (key) {
        case SeekKey::Right:
        case SeekKey::Down:
        case SeekKey::PageDown:
            return layout::kSeekStep;
        case SeekKey::Left:
        case SeekKey::Up:
        case SeekKey::PageUp:
            return -layout::kSeekStep;
    }
    // Reached only by a value outside the enumerators.
    return 0;
}
