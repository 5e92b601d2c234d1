# Turns every built-in scene text (or, with EXTENSION png, every thumbnail) into one C++ source:
# the bytes of each file and its name (the file name without its extension), in file name order.
# Run as a script:
#   cmake -DSCENE_DIR=dir -DOUTPUT=out.cpp [-DEXTENSION=png -DARRAY=kThumbnails
#         -DCOUNT=kThumbnailCount] -P embed_scenes.cmake
if(NOT SCENE_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "embed_scenes.cmake needs SCENE_DIR and OUTPUT")
endif()
if(NOT EXTENSION)
  set(EXTENSION txt)
endif()
if(NOT ARRAY)
  set(ARRAY kScenes)
endif()
if(NOT COUNT)
  set(COUNT kSceneCount)
endif()
file(GLOB scene_files "${SCENE_DIR}/*.${EXTENSION}")
list(SORT scene_files)
set(arrays "")
set(entries "")
set(index 0)
foreach(scene_file ${scene_files})
  # Only the last extension goes: scene names may hold dots.
  get_filename_component(scene_name "${scene_file}" NAME)
  string(REGEX REPLACE "\\.${EXTENSION}$" "" scene_name "${scene_name}")
  string(REPLACE "\\" "\\\\" scene_name "${scene_name}")
  string(REPLACE "\"" "\\\"" scene_name "${scene_name}")
  file(READ "${scene_file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const unsigned char ${ARRAY}${index}[] = {\n${bytes}0x00};\n")
  string(APPEND entries "    {\"${scene_name}\", ${ARRAY}${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
if(index EQUAL 0)
  # An array cannot be empty; the count says there is nothing in it.
  set(entries "    {\"\", nullptr, 0},\n")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from content/scenes/*.${EXTENSION} by content/scenes/embed_scenes.cmake; do not edit.\n"
  "#include <cstddef>\n"
  "#include \"content/scenes/embedded_scenes.h\"\n"
  "namespace embedded_scenes {\n"
  "namespace {\n${arrays}}  // namespace\n"
  "const EmbeddedScene ${ARRAY}[] = {\n${entries}};\n"
  "const std::size_t ${COUNT} = ${index};\n"
  "}  // namespace embedded_scenes\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
