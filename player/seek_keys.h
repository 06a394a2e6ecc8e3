// How the seek bar's keys move it, on the desktop and on the page alike. The bar lies
// horizontally, and every key that means "onwards" moves towards the end, as on the platform's
// own scroll bars: Right, Down and Page Down go forward one step, Left, Up and Page Up back one.
// Home and End jump to the ends, which both platforms' bars do by themselves.
#pragma once

enum class SeekKey { Left, Right, Up, Down, PageUp, PageDown };

// Frames the key moves the bar by: positive towards the end, negative towards the start.
[[nodiscard]] int seekKeyStep(SeekKey key);
