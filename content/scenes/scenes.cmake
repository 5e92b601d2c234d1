# Every content/scenes/*.txt goes into the binary as a named text resource. Adding a scene file
# needs a new cmake run (the glob is checked at build time).
file(GLOB smashwick_scene_texts CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/scenes/*.txt")
set(smashwick_scene_source "${PROJECT_BINARY_DIR}/generated/content/scenes/scene_texts.cpp")
add_custom_command(OUTPUT "${smashwick_scene_source}"
  COMMAND ${CMAKE_COMMAND} -DSCENE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/scenes
          -DOUTPUT=${smashwick_scene_source} -P ${CMAKE_CURRENT_SOURCE_DIR}/scenes/embed_scenes.cmake
  DEPENDS ${smashwick_scene_texts} "${CMAKE_CURRENT_SOURCE_DIR}/scenes/embed_scenes.cmake"
  COMMENT "Embedding the built-in scenes"
  VERBATIM)
target_sources(content PRIVATE "${smashwick_scene_source}")

# The thumbnails (content/scenes/thumbnails/<scene name>.png, rendered by smashwick-bake) go in
# the same way, as PNG bytes decoded once at start-up.
file(GLOB smashwick_scene_thumbnails CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/scenes/thumbnails/*.png")
set(smashwick_thumbnail_source "${PROJECT_BINARY_DIR}/generated/content/scenes/scene_thumbnails.cpp")
add_custom_command(OUTPUT "${smashwick_thumbnail_source}"
  COMMAND ${CMAKE_COMMAND} -DSCENE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/scenes/thumbnails
          -DOUTPUT=${smashwick_thumbnail_source} -DEXTENSION=png -DARRAY=kThumbnails
          -DCOUNT=kThumbnailCount -P ${CMAKE_CURRENT_SOURCE_DIR}/scenes/embed_scenes.cmake
  DEPENDS ${smashwick_scene_thumbnails} "${CMAKE_CURRENT_SOURCE_DIR}/scenes/embed_scenes.cmake"
  COMMENT "Embedding the built-in scene thumbnails"
  VERBATIM)
target_sources(content PRIVATE "${smashwick_thumbnail_source}")
