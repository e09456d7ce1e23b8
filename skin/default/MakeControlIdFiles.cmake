# Writes lang/ControlID<code>2.XML for every UI language from the resource
# identifiers: every name of lang/ResourceIds.h under CONTROL_ID with its
# number. Run with -DRESOURCE_IDS=<header> -DOUTPUT_DIR=<lang folder>.
file(STRINGS ${RESOURCE_IDS} lines REGEX "^inline constexpr int [A-Za-z_][A-Za-z0-9_]* = [0-9]+;")
set(body "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^inline constexpr int ([A-Za-z_][A-Za-z0-9_]*) = ([0-9]+);.*$" "\\1;\\2" pair "${line}")
  list(GET pair 0 name)
  list(GET pair 1 value)
  string(APPEND body "    <${name} ID=\"${value}\"/>\n")
endforeach()
set(document "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ControlID>\n  <WINDOW_CONTROL_ID>\n  </WINDOW_CONTROL_ID>\n  <CONTROL_ID>\n${body}  </CONTROL_ID>\n</ControlID>\n")
file(MAKE_DIRECTORY ${OUTPUT_DIR})
foreach(code KOR ENG JPN CHS CHT RUS ESP THA)
  file(WRITE ${OUTPUT_DIR}/ControlID${code}2.XML "${document}")
endforeach()
