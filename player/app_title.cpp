#include "player/app_title.h"

std::u16string titleFromFileName(std::u16string_view fileName, const LowerCase& lower) {
    const std::u16string_view name = fileName.substr(0, fileName.find(u'.'));
    if (name.empty()) {
        return {};
    }
    // Appended rather than joined with +, which GCC 12 mistakes for an overlapping copy.
    std::u16string title(name.substr(0, 1));
    title.append(lower(name.substr(1)));
    return title;
}
