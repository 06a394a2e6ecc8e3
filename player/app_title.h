// The title of the program's error boxes, taken from the executable's own file name whatever
// name it was started under: the desktop window and the Windows window both title theirs so.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Lower-cases a text as the system does, for every script.
using LowerCase = std::function<std::u16string(std::u16string_view)>;

// A file name up to its first full stop, in lower case after the first character, which stays as
// it is: "qmzplayer" for "qmzplayer", "Qmzplayer" for "QMZPlayer.bin.old". UTF-16, as both
// systems name files.
[[nodiscard]] std::u16string titleFromFileName(std::u16string_view fileName,
                                               const LowerCase& lower);
