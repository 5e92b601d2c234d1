# The browser's program: the same library of the program's logic, without the desktop's main
# and run loop (web_main.cpp runs the frames from the browser's animation callback), linked
# into smashwick.js + smashwick.wasm next to the page in SMASHWICK_WEB_OUT.
set(SMASHWICK_WEB_OUT "${PROJECT_BINARY_DIR}/web" CACHE PATH "Where make web puts the page")
list(REMOVE_ITEM lib_sources
  "${CMAKE_CURRENT_SOURCE_DIR}/run.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/web_main.cpp")
add_library(smashwick_app STATIC ${lib_sources})
target_link_libraries(smashwick_app PUBLIC content)
target_compile_definitions(smashwick_app PRIVATE SMASHWICK_VERSION="${PROJECT_VERSION}")

add_executable(smashwick web_main.cpp)
target_link_libraries(smashwick PRIVATE smashwick_app)
set_target_properties(smashwick PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${SMASHWICK_WEB_OUT}")
target_link_options(smashwick PRIVATE
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864
  -sMAX_WEBGL_VERSION=2 -sFULL_ES2=1
  -sFORCE_FILESYSTEM=1 -lidbfs.js
  # htons and ntohs: the socket calls' JavaScript half uses them (the game's own code never
  # opens a socket there, but libc's getaddrinfo is linked).
  "-sEXPORTED_FUNCTIONS=['_main','_malloc','_free','_htons','_ntohs']"
  "-sEXPORTED_RUNTIME_METHODS=['FS','IDBFS','UTF8ToString','stringToUTF8','lengthBytesUTF8','addRunDependency','removeRunDependency']"
  # SDL's audio resumes the page's audio context on the first touch through these (a file,
  # since a '$' does not survive the build tool's quoting).
  "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_CURRENT_BINARY_DIR}/library_functions.json")
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/library_functions.json"
  "[\"$autoResumeAudioContext\", \"$dynCall\"]\n")

# The page beside the program, and gzip copies a server hands to browsers that accept them.
add_custom_command(OUTPUT "${SMASHWICK_WEB_OUT}/index.html.gz"
  COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_CURRENT_SOURCE_DIR}/web/index.html"
          "${SMASHWICK_WEB_OUT}/index.html"
  COMMAND gzip -9 -k -f -n index.html smashwick.js smashwick.wasm
  WORKING_DIRECTORY "${SMASHWICK_WEB_OUT}"
  DEPENDS smashwick "${CMAKE_CURRENT_SOURCE_DIR}/web/index.html"
  COMMENT "Laying out the web page in ${SMASHWICK_WEB_OUT}"
  VERBATIM)
add_custom_target(smashwick_page ALL DEPENDS "${SMASHWICK_WEB_OUT}/index.html.gz")

# The side-by-side blast (bench/blast_frames.cpp) as a node program beside the native
# bench_blast_frames: `node build/web-build/bench/blast_frames.js`.
add_executable(blast_frames "${PROJECT_SOURCE_DIR}/bench/blast_frames.cpp")
target_link_libraries(blast_frames PRIVATE testsupport_play)
set_target_properties(blast_frames PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bench")
target_link_options(blast_frames PRIVATE -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864
  -sENVIRONMENT=node "-sEXPORTED_FUNCTIONS=['_main','_htons','_ntohs']")
