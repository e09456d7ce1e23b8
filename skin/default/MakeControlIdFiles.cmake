# Writes lang/ControlID<code>2.XML for every UI language from the resource
# identifiers: every name of lang/ResourceIds.h under CONTROL_ID with its
# number. A command that has a caption in the built-in menu texts gets it as
# its description ("DESC", the caption without its shortcut and mnemonic,
# then " / " and the command's name): the shortcut keys page offers exactly
# the commands that have one. Run with -DRESOURCE_IDS=<header>
# -DMENU_TEXTS=<lang/BuiltInTextMenu.cpp> -DOUTPUT_DIR=<lang folder>.
file(STRINGS ${MENU_TEXTS} menu_rows REGEX "^ *\\{L\"ID_[A-Za-z0-9_]+\", L\".*\"\\},$")
foreach(row IN LISTS menu_rows)
  string(REGEX REPLACE "^ *\\{L\"(ID_[A-Za-z0-9_]+)\", L\"(.*)\"\\},$" "\\1" key "${row}")
  string(REGEX REPLACE "^ *\\{L\"(ID_[A-Za-z0-9_]+)\", L\"(.*)\"\\},$" "\\2" text "${row}")
  # The shortcut text after the tab, the mnemonic, and the one escape in use.
  string(FIND "${text}" "\\t" tab)
  if(NOT tab EQUAL -1)
    string(SUBSTRING "${text}" 0 ${tab} text)
  endif()
  string(REPLACE "\\u02DA" "˚" text "${text}")
  string(REGEX REPLACE "\\(&[A-Za-z0-9]\\)" "" text "${text}")
  string(REPLACE "&&" "\n" text "${text}")
  string(REPLACE "&" "" text "${text}")
  string(REPLACE "\n" "&" text "${text}")
  string(STRIP "${text}" text)
  # A row that only repeats its key, or that holds another escape, has no caption.
  string(FIND "${text}" "\\" escape)
  if(text STREQUAL "" OR text STREQUAL key OR NOT escape EQUAL -1)
    continue()
  endif()
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(desc_${key} "${text} / ${key}")
endforeach()

file(STRINGS ${RESOURCE_IDS} lines REGEX "^inline constexpr int [A-Za-z_][A-Za-z0-9_]* = [0-9]+;")
set(body "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^inline constexpr int ([A-Za-z_][A-Za-z0-9_]*) = ([0-9]+);.*$" "\\1;\\2" pair "${line}")
  list(GET pair 0 name)
  list(GET pair 1 value)
  if(DEFINED desc_${name})
    string(APPEND body "    <${name} ID=\"${value}\" DESC=\"${desc_${name}}\"/>\n")
  else()
    string(APPEND body "    <${name} ID=\"${value}\"/>\n")
  endif()
endforeach()
set(document "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ControlID>\n  <WINDOW_CONTROL_ID>\n  </WINDOW_CONTROL_ID>\n  <CONTROL_ID>\n${body}  </CONTROL_ID>\n</ControlID>\n")
file(MAKE_DIRECTORY ${OUTPUT_DIR})
foreach(code KOR ENG JPN CHS CHT RUS ESP THA)
  file(WRITE ${OUTPUT_DIR}/ControlID${code}2.XML "${document}")
endforeach()
