# Writes OUT: the page PAGE with the line holding the marker replaced by the emitted script
# SCRIPT, so the page is one file with nothing to fetch.
#   cmake -DPAGE=index.html -DSCRIPT=qmz_web.js -DOUT=qmzplayer.html -P inline_page.cmake
file(READ "${PAGE}" page)
file(READ "${SCRIPT}" script)
set(marker "<script>/* the player, inlined by the build */</script>")
string(FIND "${page}" "${marker}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE} lacks the line ${marker}")
endif()
# A script's text ends at the first "</script"; the emitted one must hold none.
string(FIND "${script}" "</script" closing)
if(NOT closing EQUAL -1)
    message(FATAL_ERROR "${SCRIPT} holds </script and cannot be inlined as it is")
endif()
string(LENGTH "${marker}" marker_length)
string(SUBSTRING "${page}" 0 ${at} before)
math(EXPR after_at "${at} + ${marker_length}")
string(SUBSTRING "${page}" ${after_at} -1 after)
file(WRITE "${OUT}.tmp" "${before}<script>\n${script}\n</script>${after}")
file(RENAME "${OUT}.tmp" "${OUT}")
