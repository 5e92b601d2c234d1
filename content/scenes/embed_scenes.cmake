# Turns every built-in scene text into one C++ source: the bytes of each file and its name (the
# file name without ".txt"), in file name order. Run as a script:
#   cmake -DSCENE_DIR=dir -DOUTPUT=out.cpp -P embed_scenes.cmake
if(NOT SCENE_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "embed_scenes.cmake needs SCENE_DIR and OUTPUT")
endif()
file(GLOB scene_files "${SCENE_DIR}/*.txt")
list(SORT scene_files)
set(arrays "")
set(entries "")
set(index 0)
foreach(scene_file ${scene_files})
  # Only the last ".txt" goes: scene names may hold dots.
  get_filename_component(scene_name "${scene_file}" NAME)
  string(REGEX REPLACE "\\.txt$" "" scene_name "${scene_name}")
  string(REPLACE "\\" "\\\\" scene_name "${scene_name}")
  string(REPLACE "\"" "\\\"" scene_name "${scene_name}")
  file(READ "${scene_file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const unsigned char kScene${index}[] = {\n${bytes}0x00};\n")
  string(APPEND entries "    {\"${scene_name}\", kScene${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
if(index EQUAL 0)
  # An array cannot be empty; the count says there is nothing in it.
  set(entries "    {\"\", nullptr, 0},\n")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from content/scenes/*.txt by content/scenes/embed_scenes.cmake; do not edit.\n"
  "#include <cstddef>\n"
  "#include \"content/scenes/embedded_scenes.h\"\n"
  "namespace embedded_scenes {\n"
  "namespace {\n${arrays}}  // namespace\n"
  "const EmbeddedScene kScenes[] = {\n${entries}};\n"
  "const std::size_t kSceneCount = ${index};\n"
  "}  // namespace embedded_scenes\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
